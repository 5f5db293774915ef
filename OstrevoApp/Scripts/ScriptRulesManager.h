#pragma once

#include "Scripts/ScriptRule.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

class QTimer;
namespace Platform {
class SerialQueue;
}

struct JSRequest {
    QString url;
    QString method;
    QMap<QString, QString> headers;
    QString body;
};

struct JSResponse {
    qint64 statusCode = 0;
    QMap<QString, QString> headers;
    QString body;
};

// The script rules ("scripts.json", saved 300 ms after the last change) and the runner behind the core's
// script hooks. The list belongs to the main thread; hook threads read one consistent copy of it. Every
// script runs on the serial queue "com.ostrevo.scripting", which owns the JavaScript engines.
class ScriptRulesManager : public QObject {
    Q_OBJECT

public:
    // Safe from any thread; the instance lives on the main thread.
    static ScriptRulesManager& shared();

    QList<ScriptRule> rules() const;
    QString saveURL() const { return saveURL_; }

    // Main thread. A direct change of the list: saved after the debounce, drops no cached context.
    void setRules(QList<ScriptRule> rules);
    void update(const ScriptRule& rule);
    void deleteRule(const ScriptRule& rule);
    void replaceAllRules(const QList<ScriptRule>& rules);

    // Hook entry points (core threads). A strdup'd JSON text for the core to free, or nullptr for unchanged.
    char* runRequestScripts(const QString& requestJson);
    char* runResponseScripts(const QString& requestJson, const QString& responseJson);

    // Over user-perceived characters: "?" is any one, "*" any run; the whole text must match; case-sensitive.
    // A "*" facing a "*" in the text is first taken as that character.
    static bool scriptUrlPatternMatches(const QString& pattern, const QString& text);
    // Method and URL filters of one rule against a request.
    static bool ruleAppliesTo(const ScriptRule& rule, const JSRequest& request);

    static std::optional<JSRequest> readRequest(const QString& json);
    static std::optional<JSResponse> readResponse(const QString& json);
    static std::string writeRequest(const JSRequest& request);
    static std::string writeResponse(const JSResponse& response);

    ~ScriptRulesManager() override;

signals:
    void rulesChanged();

protected:
    ScriptRulesManager();

private:
    struct Context;
    Context& scriptContext(const ScriptRule& rule);
    std::optional<JSRequest> callModifyRequest(const ScriptRule& rule, const JSRequest& request);
    std::optional<JSResponse> callModifyResponse(const ScriptRule& rule, const JSRequest& request,
                                                 const JSResponse& response);
    void dropContexts(const std::optional<QString>& id); // nullopt: all
    void assignRules(QList<ScriptRule> rules);
    void scheduleSave();
    static void writeFile(const QString& path, const QList<ScriptRule>& rules);

    mutable std::mutex rulesMutex_;
    QList<ScriptRule> rules_;
    QString saveURL_;
    QTimer* saveTimer_ = nullptr;
    std::shared_ptr<Platform::SerialQueue> scriptQueue_;
    std::map<QString, std::unique_ptr<Context>> contexts_; // only on scriptQueue_
};
