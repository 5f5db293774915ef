#pragma once

#include "ApiClient/Execution/ApiClientScriptEngine.h"
#include "ApiClient/Execution/CurlRunner.h"
#include "ApiClient/Model/PostmanTabState.h"

#include <QDateTime>
#include <QObject>

#include <nlohmann/json_fwd.hpp>

class ApiClientCookieJar;
class EnvironmentManager;
class ImportedScriptTrust;
class PostmanWorkspaceViewModel;
class ScriptConfirmation;

// The Send of one API-client tab: variables, authentication, scripts, session tokens, the core's builder and
// the curl run, with the outcome written back into the tab. Main thread. A run that completes after this
// object is gone is dropped.
class PostmanRequestWorkspace : public QObject {
    Q_OBJECT

public:
    // environments, cookieJar, scriptEngine, runner and scriptTrust are required.
    struct Services {
        EnvironmentManager* environments = nullptr;
        PostmanWorkspaceViewModel* workspace = nullptr;
        ApiClientCookieJar* cookieJar = nullptr;
        const ApiClientScriptEngine* scriptEngine = nullptr;
        CurlRunner* runner = nullptr;
        ImportedScriptTrust* scriptTrust = nullptr;
        // Asked before an imported script's first run; without one such scripts are skipped, and the
        // console says so.
        ScriptConfirmation* confirmation = nullptr;
    };

    // What the asynchronous run carries to the completion step.
    struct RunRecord {
        HttpRequest request;
        QDateTime startTime;
        QString resolvedURL;
        std::optional<QString> scopeKey;
        QString testScript;
        QString method;
        QMap<QString, QString> headerMap;
        QString body;
    };

    static constexpr quint64 sendTimeoutSeconds = 30;
    // The console's line when imported scripts were not allowed to run.
    static inline const QString skippedScriptsLine =
        QStringLiteral("[Scripts skipped] Sent without scripts: the imported ones were not confirmed.");

    PostmanRequestWorkspace(PostmanTabRef tab, Services services, QObject* parent = nullptr);

    const PostmanTabRef& tab() const { return tab_; }

    void sendRequest();
    void performRequest(RunRecord record);
    void completeRequest(const RequestResult& outcome, const RunRecord& record);

    static std::optional<QString> userTokenFromResponse(const HttpResponse& response);
    static std::optional<QString> findUserTokenInJSON(const nlohmann::json& value);
    // Sets each enabled token header row of the tab to its {{…}} placeholder.
    static void rewriteTokenHeaderPlaceholders(PostmanTabState& tab);

private:
    // Steps of a send. Imported scripts not yet trusted are confirmed first: nothing when the send was
    // cancelled, else whether scripts run.
    std::optional<bool> confirmImportedScripts();
    void runPreRequestScript(const QMap<QString, QString>& env, const QMap<QString, QString>& globals,
                             const QString& url, const QList<KVRow>& headers, const QString& body);
    void logResolution(const QMap<QString, QString>& env, const QMap<QString, QString>& globals,
                       const QString& resolvedURL);
    void applySessionStep(QList<KVRow>& headers, const QString& resolvedURL,
                          const std::optional<QString>& scopeKey, const QSet<QUuid>& typedRows);
    QString tokenVariable(const QString& name) const;
    void normalizeSavedRequests(const std::optional<QString>& scopeKey, const QString& token);

    PostmanTabRef tab_;
    Services services_;
};
