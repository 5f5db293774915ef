#pragma once

#include "Scripts/ScriptRule.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class QTimer;
class ScriptRuleProblems;
class ScriptWatchdog;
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
// script runs on the serial queue "com.ostrevo.scripting", which owns the JavaScript engines. Scripts see
// the ECMAScript built-ins, log and console only, and each unit of script work has a time limit.
class ScriptRulesManager : public QObject {
    Q_OBJECT

public:
    // How long one unit of script work (a script's top-level code, or one modifyRequest/modifyResponse
    // call with the reading of its result) may run before it is stopped. A stopped rule gives no result and
    // does not run again until it is changed.
    static constexpr std::chrono::milliseconds scriptTimeLimit{5000};

    QList<ScriptRule> rules() const;
    QString saveURL() const { return saveURL_; }

    // Main thread. A direct change of the list: saved after the debounce, drops no cached context.
    void setRules(QList<ScriptRule> rules);
    void appendRule(const ScriptRule& rule);
    // Sets isEnabled of the rule at index in place; drops no context.
    void setEnabledAt(qsizetype index, bool enabled);
    // False when no rule has the id (nothing changes then).
    bool update(const ScriptRule& rule);
    void deleteRule(const ScriptRule& rule);
    // Writes the file at once; false when it could not be written (the list in memory is replaced anyway).
    bool replaceAllRules(const QList<ScriptRule>& rules);
    QString storagePath() const;
    // Writes a change still waiting for its debounced save; the application calls it when it quits.
    void flushPendingSave();

    // Main thread: rules that are on but change nothing (a script that does not compile, fails at load or
    // was stopped by the time limit), for the panel to show.
    ScriptRuleProblems& problems() const { return *problems_; }

    // The limit in force; tests lower it.
    std::chrono::milliseconds timeLimit() const;
    void setTimeLimit(std::chrono::milliseconds limit);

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

    // Over the application folder's scripts.json, or the file at saveURL; made on the main thread.
    ScriptRulesManager();
    explicit ScriptRulesManager(const QString& saveURL);
    ~ScriptRulesManager() override;

signals:
    void rulesChanged();

private:
    struct Context;
    Context& scriptContext(const ScriptRule& rule);
    std::optional<JSRequest> callModifyRequest(const ScriptRule& rule, const JSRequest& request);
    std::optional<JSResponse> callModifyResponse(const ScriptRule& rule, const JSRequest& request,
                                                 const JSResponse& response);
    // The call itself and the reading of its result: one unit under the time limit.
    static std::optional<JSRequest> modifyRequestIn(Context& ctx, const JSRequest& request);
    static std::optional<JSResponse> modifyResponseIn(Context& ctx, const JSRequest& request,
                                                      const JSResponse& response);
    // Runs unit under the watchdog; false when the limit stopped it, which retires the context.
    bool guarded(Context& context, const std::function<void()>& unit);
    // Never waits: the dropped contexts are not used again and are freed on the script queue.
    void dropContexts(const std::optional<QString>& id); // nullopt: all
    // Made before a drop of its rule (or of all).
    bool isStale(const QString& id, const Context& context) const;
    void assignRules(QList<ScriptRule> rules);
    // From the script queue: what happened when a context ran, for the panel.
    void reportRunProblem(const Context& context, const QString& message, bool stopped);
    void scheduleSave();
    // The list with the number of the change that made it.
    std::pair<QList<ScriptRule>, std::uint64_t> snapshot() const;

    mutable std::mutex rulesMutex_;
    QList<ScriptRule> rules_;
    std::uint64_t change_ = 0; // guarded by rulesMutex_
    std::map<QString, std::uint64_t> contextsDroppedAt_; // guarded by rulesMutex_
    std::uint64_t allContextsDroppedAt_ = 0;            // guarded by rulesMutex_
    QString saveURL_;
    struct SaveFile;
    std::shared_ptr<SaveFile> saveFile_; // shared with saves still running on the pool
    QTimer* saveTimer_ = nullptr;
    ScriptRuleProblems* problems_ = nullptr;
    std::unique_ptr<ScriptWatchdog> watchdog_;
    std::shared_ptr<Platform::SerialQueue> scriptQueue_;
    std::map<QString, std::unique_ptr<Context>> contexts_; // only on scriptQueue_
};
