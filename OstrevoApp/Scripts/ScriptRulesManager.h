#pragma once

#include "Platform/Scheduler.h"
#include "Scripts/ScriptMessage.h"
#include "Scripts/ScriptRule.h"
#include "Scripts/ScriptRuleProblem.h"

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

class ScriptEngine;
class ScriptRuleProblems;
class ScriptRulesFile;
namespace Platform {
class SerialQueue;
}

// The script rules ("scripts.json", saved in the background 300 ms after the last change; a change the file
// could not take is undone on the main thread) and the runner behind the core's script hooks. The list
// belongs to the main thread; hook threads read one consistent copy of it. Every script runs on the serial
// queue "com.ostrevo.scripting", which owns the JavaScript engines.
class ScriptRulesManager : public QObject {
    Q_OBJECT

public:
    // How long one unit of script work (a script's top-level code, or one modifyRequest/modifyResponse
    // call with the reading of its result) may run before it is stopped. A stopped rule gives no result and
    // does not run again until it is changed.
    static constexpr std::chrono::milliseconds scriptTimeLimit{5000};
    // The wait after the last change before the list is saved.
    static constexpr int saveDelayMs = 300;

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

    // Over the application folder's scripts.json, or the file at saveURL; made on the main thread. Saves
    // run in scheduler's background.
    explicit ScriptRulesManager(Platform::Scheduler& scheduler);
    ScriptRulesManager(const QString& saveURL, Platform::Scheduler& scheduler);
    ~ScriptRulesManager() override;

signals:
    void rulesChanged();

private:
    // Never waits: the dropped contexts are not used again and are freed on the script queue.
    void dropContexts(const std::optional<QString>& id); // nullopt: all
    // Made before a drop of its rule (or of all).
    bool isStale(const QString& id, std::uint64_t madeAt) const;
    void assignRules(QList<ScriptRule> rules);
    // From the script queue: what happened when a context ran, for the panel.
    void reportRunProblem(const QString& id, std::uint64_t madeAt, const ScriptRuleProblem& problem);
    void scheduleSave();
    // Main thread: writes the list as it is now, off the main thread.
    void saveInBackground();
    // Main thread, after failedChange could not be written: unless a later change followed, the list goes
    // back to stored, what the file holds.
    void revertToStored(std::uint64_t failedChange, const QList<ScriptRule>& stored);
    // The list with the number of the change that made it.
    std::pair<QList<ScriptRule>, std::uint64_t> snapshot() const;

    mutable std::mutex rulesMutex_;
    QList<ScriptRule> rules_;
    std::uint64_t change_ = 0;                           // guarded by rulesMutex_
    std::map<QString, std::uint64_t> contextsDroppedAt_; // guarded by rulesMutex_
    std::uint64_t allContextsDroppedAt_ = 0;             // guarded by rulesMutex_
    QString saveURL_;
    Platform::Scheduler& scheduler_;
    std::shared_ptr<ScriptRulesFile> saveFile_; // shared with saves still running on the pool
    Platform::Scheduler::TaskRef pendingSave_;  // main thread
    ScriptRuleProblems* problems_ = nullptr;
    std::unique_ptr<ScriptEngine> engine_; // its contexts only on scriptQueue_
    std::shared_ptr<Platform::SerialQueue> scriptQueue_;
};
