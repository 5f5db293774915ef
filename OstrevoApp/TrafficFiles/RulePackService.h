#pragma once

#include "TrafficFiles/QuenloftRulePack.h"
#include "TrafficFiles/RulePackConsent.h"
#include "TrafficFiles/RuleSetStores.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class NavigationManager;
namespace Platform {
class FileDialogs;
}

// Rule packs in and out of the application: the export to a private folder that the share sheet offers,
// and the import that, once the user agreed, replaces all six rule sets and puts them back when a step
// fails. Main thread only.
class RulePackService : public QObject {
    Q_OBJECT

public:
    struct ImportResult {
        enum class Status { imported, cancelled, failed };
        Status status = Status::imported;
        QString error; // failed: the text the alert shows
    };
    using ImportDone = std::function<void(const ImportResult&)>;
    using Clock = std::function<QDateTime()>;

    // Publishes export share sessions through the navigation state; its alerts go through dialogs.
    RulePackService(RuleSetStores stores, NavigationManager& navigation, Platform::FileDialogs& dialogs,
                    QObject* parent = nullptr);

    // Not owned; without one every import is cancelled, since nothing may change unasked.
    void setConsent(RulePackConsent* consent) { consent_ = consent; }
    // The moment that names exported files.
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // Where exports go; by default a folder of this user's own in the temporary folder.
    void setExportFolder(const QString& folder) { exportFolder_ = folder; }
    QString exportFolder() const { return exportFolder_; }

    // "Quenloft-Rules-2026-01-31T09-05-00Z.quenpack" for that moment, in UTC.
    static QString exportFileName(const QDateTime& moment);

    // Builds, encodes and writes the pack, then publishes the share session; failures end in the export
    // alert and publish nothing.
    void exportRulePack();
    // Writes the bytes (atomically, owner-only, in the owner-only folder) and publishes the share session;
    // the error's text on failure.
    std::optional<QString> writeRulePackForSharing(const QByteArray& bytes);

    // Decodes, asks for consent, then replaces every rule set. Imports run one after another: one that
    // arrives while another is running starts when that one has finished. Shows no alert.
    void importRulePack(const QByteArray& data, ImportDone done);
    bool isImporting() const { return importing_; }

    // The six current lists, read in the order they are replaced.
    QuenloftRulePack captureRuleSets() const;
    // What the confirmation lists for a pack.
    static RulePackConsentRequest consentRequest(const QuenloftRulePack& incoming,
                                                 const QuenloftRulePack& current);
    // The pack as the user allowed it: scripts switched off and local file paths dropped unless allowed.
    static QuenloftRulePack applyConsent(QuenloftRulePack pack, const RulePackConsentAnswer& answer);

    static void presentRulePackExportError(Platform::FileDialogs& dialogs, const QString& description);
    static void presentRulePackImportSuccess(Platform::FileDialogs& dialogs);
    static void presentRulePackImportError(Platform::FileDialogs& dialogs, const QString& description);

signals:
    // An import replaced every rule set, before its done runs.
    void rulePackImported();

private:
    struct PendingImport {
        QByteArray data;
        ImportDone done;
    };
    using StepDone = std::function<void(std::optional<QString> error)>;

    void startNextImport();
    // Runs then (queued) once the breakpoint list the core announced has landed and any Map Local load has
    // answered.
    void afterRuleStoresLoad(std::function<void()> then);
    void askConsent(const QuenloftRulePack& pack, const ImportDone& done);
    void finishImport(const ImportDone& done, const ImportResult& result);
    // Replaces the sets in the order of the kinds table. Applying stops at the first failure; restoring goes
    // through every step whatever fails.
    void replaceRuleSets(const QuenloftRulePack& pack, bool restoring, StepDone done);

    RuleSetStores stores_;
    NavigationManager& navigation_;
    Platform::FileDialogs& dialogs_;
    RulePackConsent* consent_ = nullptr;
    Clock clock_;
    QString exportFolder_;
    QList<PendingImport> queue_;
    bool importing_ = false;
};
