#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CaTrustStore;
namespace Platform {
class FileDialogs;
}

// What the certificate guide of this desktop shows and does: the check of the user's trust stores, Install &
// Trust through them, the PEM export and the manual way. The trust work runs on a worker with a time limit;
// state changes on the main thread.
class DesktopCertificateGuideModel : public QObject {
    Q_OBJECT

public:
    // checking: the keychain check is under way (it runs on a worker, so the sheet has to say so).
    enum class Status { needsAction, failed, ready, installing, checking };
    struct InstallState {
        Status status = Status::needsAction;
        QString text = QStringLiteral("Not installed"); // shown for needsAction and failed
        QString note;                                    // ready, but a store was left unchanged

        bool operator==(const InstallState& other) const = default;
    };

    using CaSource = std::function<std::optional<QString>()>;

    static constexpr int securityTimeLimitMs = 120000; // long enough for a password prompt
    static constexpr const char* securityTool = "/usr/bin/security";

    // The check, the install and the manual way go through trust, which the jobs on workers share; the
    // export saves through dialogs.
    DesktopCertificateGuideModel(CaSource caCertificate, std::shared_ptr<CaTrustStore> trust,
                             Platform::FileDialogs& dialogs, QObject* parent = nullptr);
    ~DesktopCertificateGuideModel() override;

    const InstallState& state() const { return state_; }
    bool showManualHelp() const { return showManualHelp_; }
    void setShowManualHelp(bool show);

    // Derived from the state alone.
    QString statusText() const;
    std::optional<QString> hint() const;
    QString primaryTitle() const;
    bool primaryEnabled() const;

    static QString loginKeychainPath();
    // Where the private folder for the temporary PEM is made; the system's temporary folder by default.
    void setTemporaryRoot(const QString& folder) { temporaryRoot_ = folder; }

    void refreshInstallState();
    void installAndTrust();
    void exportPEMFile();
    void openKeychainAccess();

signals:
    void stateChanged();
    // An install ended: some store may have taken the CA, even when the install reports a failure.
    void caTrustChanged();
    void showManualHelpChanged(bool show);

private:
    void setState(InstallState state);

    CaSource caCertificate_;
    std::shared_ptr<CaTrustStore> trust_;
    Platform::FileDialogs& dialogs_;
    InstallState state_;
    bool showManualHelp_ = false;
    QString temporaryRoot_;
    // A result of an older run is dropped once a newer one started.
    int generation_ = 0;
};
