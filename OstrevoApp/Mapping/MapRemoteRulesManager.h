#pragma once

#include "Mapping/MapRemoteRuleKind.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The Map Remote rules: "map_remote_rules.json" in the application folder and the engine's copy, which always
// receives the whole list, disabled rules included. Main thread only.
class MapRemoteRulesManager : public QObject {
    Q_OBJECT

public:
    static constexpr const char* fileName = Platform::RuleKind<MapRemoteRule>::fileName;

    // Loads the file at once; an empty storagePath means the application folder's file.
    explicit MapRemoteRulesManager(QString storagePath = {}, QObject* parent = nullptr);

    const QList<MapRemoteRule>& rules() const { return rules_; }
    QString storagePath() const { return store_.path(); }

    // Reads the file; the list and the engine change only when it decodes. A file that exists but cannot be
    // read or decoded is kept aside at the next save rather than overwritten.
    void load();
    // A direct change of the list; the caller saves afterwards.
    void setRules(QList<MapRemoteRule> rules);
    // The whole list at once (rule packs), then saved.
    void replaceRules(QList<MapRemoteRule> rules);
    // Writes the file atomically, then sends the list to the engine. When the file could not be written the
    // list goes back to the stored one (rulesChanged), and that is sent. True only when the file was written.
    bool save();
    // Replaces the first rule with the same id in place and saves; nothing when no rule has it.
    void update(const MapRemoteRule& rule);
    // Inverts the first rule with that id and saves; nothing when no rule has it.
    void toggle(const QString& id);
    // Sends the whole list to the engine.
    void applyToCore();

signals:
    void rulesChanged();

private:
    Platform::RuleStore<QList<MapRemoteRule>> store_;
    QList<MapRemoteRule> rules_;
};
