#pragma once

#include "ApiClient/Model/ApiEnvironment.h"
#include "Platform/UserDefaults.h"

#include <QMap>
#include <QObject>

// Environments, global variables and the active environment of the API client. Main thread.
class EnvironmentManager : public QObject {
    Q_OBJECT

public:
    static inline const QString activeEnvKey = QStringLiteral("apiClient.activeEnvID.v1");

    // Reads both files in folder, and the active identifier from settings.
    EnvironmentManager(const QString& folder, Platform::UserDefaults& settings, QObject* parent = nullptr);

    // Where the API client keeps what it remembers between launches.
    Platform::UserDefaults& settings() const { return settings_; }

    const QList<ApiEnvironment>& environments() const { return environments_; }
    void setEnvironments(const QList<ApiEnvironment>& environments);
    const QList<EnvVariable>& globals() const { return globals_; }
    void setGlobals(const QList<EnvVariable>& globals);
    const std::optional<QUuid>& activeEnvironmentID() const { return activeEnvironmentID_; }
    const QString& saveURL() const { return saveURL_; }

    std::optional<ApiEnvironment> activeEnvironment() const;
    // Stored order; an absent or blank key selects the environments without a scope key.
    QList<ApiEnvironment> environmentsInScope(const std::optional<QString>& scopeKey) const;
    void setActiveEnvironment(const std::optional<QUuid>& id);
    void updateEnvironment(const ApiEnvironment& environment);
    ApiEnvironment addEnvironment(const QString& name, const std::optional<QString>& collectionScopeKey);
    void deleteEnvironment(const QUuid& id);
    void saveEnvironments();
    void saveGlobals();
    bool migrateBaseURLVariables();
    // Environments match by id, else by trimmed lower-cased name within the same scope; globals by exact key.
    void mergeImported(const std::optional<QList<ApiEnvironment>>& environments,
                       const std::optional<QList<EnvVariable>>& globals);
    // Variable maps rebuilt from the current lists: enabled, named, first of a name wins.
    QMap<QString, QString> activeVariableValues() const;
    QMap<QString, QString> globalVariableValues() const;
    // Writes one variable into the active environment (the globals when none is active), matching names
    // trimmed and case-insensitively, and saves at once.
    void setVariable(const QString& name, const QString& value, bool toGlobals);
    // Where "base_url" resolves from, for the Send's diagnostics.
    QString baseURLSourceDescription(const QString& pickerName) const;


signals:
    void environmentsChanged();
    void globalsChanged();
    void activeEnvironmentIDChanged();

private:
    void load();
    // Writes data over path; a file that could not be read at load is set aside first.
    void writeOwnerOnly(const QString& path, const QByteArray& data, bool& setAsideFirst);

    Platform::UserDefaults& settings_;
    QList<ApiEnvironment> environments_;
    std::optional<QUuid> activeEnvironmentID_;
    QList<EnvVariable> globals_;
    QString saveURL_;
    QString globalsURL_;
    bool environmentsFileUnreadable_ = false;
    bool globalsFileUnreadable_ = false;
};

// Replaces {{name}} placeholders, primary first, then fallback; values are not scanned again.
QString substituteVariables(const QMap<QString, QString>& primary, const QMap<QString, QString>& fallback,
                            const QString& text);
