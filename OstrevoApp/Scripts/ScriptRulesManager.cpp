#include "Scripts/ScriptRulesManager.h"

#include "Platform/AppSupport.h"
#include "Platform/MainThread.h"
#include "Platform/Scheduler.h"
#include "Platform/SerialQueue.h"
#include "Scripts/ScriptEngine.h"
#include "Scripts/ScriptRuleFilter.h"
#include "Scripts/ScriptRuleProblems.h"
#include "Scripts/ScriptRulesFile.h"

#include <QPointer>

#include <nlohmann/json.hpp>

#include <cstring>

using nlohmann::json;

namespace {

char* duplicate(const std::string& text) {
    return ::strdup(text.c_str());
}

} // namespace

ScriptRulesManager::ScriptRulesManager(Platform::Scheduler& scheduler)
    : ScriptRulesManager(
          Platform::applicationSupportFile(QLatin1String(Platform::RuleKind<ScriptRule>::fileName)),
          scheduler) {}

ScriptRulesManager::ScriptRulesManager(const QString& saveURL, Platform::Scheduler& scheduler)
    : saveURL_(saveURL), scheduler_(scheduler), saveFile_(std::make_shared<ScriptRulesFile>(saveURL)),
      engine_(std::make_unique<ScriptEngine>(
          scriptTimeLimit,
          ScriptEngine::Owner{
              [this] {
                  std::lock_guard lock(rulesMutex_);
                  return change_;
              },
              [this](const QString& id, std::uint64_t madeAt) { return isStale(id, madeAt); },
              [this](const QString& id, std::uint64_t madeAt, const ScriptRuleProblem& problem) {
                  reportRunProblem(id, madeAt, problem);
              }})),
      scriptQueue_(std::make_shared<Platform::SerialQueue>("com.ostrevo.scripting")) {
    // On the script queue, which the destructor drains: a JavaScript engine must not outlive the application.
    problems_ = new ScriptRuleProblems(
        [queue = scriptQueue_](std::function<void()> check) { queue->async(std::move(check)); }, this);
    if (auto loaded = saveFile_->load()) {
        rules_ = std::move(*loaded); // loading is not a change: no save
    }
    problems_->follow(rules_);
}

ScriptRulesManager::~ScriptRulesManager() {
    // Engines must die on the thread that made them.
    scriptQueue_->sync([this] { engine_->clear(); });
}

QList<ScriptRule> ScriptRulesManager::rules() const {
    std::lock_guard lock(rulesMutex_);
    return rules_;
}

std::pair<QList<ScriptRule>, std::uint64_t> ScriptRulesManager::snapshot() const {
    std::lock_guard lock(rulesMutex_);
    return {rules_, change_};
}

void ScriptRulesManager::assignRules(QList<ScriptRule> rules) {
    {
        std::lock_guard lock(rulesMutex_);
        rules_ = std::move(rules);
        ++change_;
    }
    emit rulesChanged();
    scheduleSave();
    problems_->follow(this->rules());
}

void ScriptRulesManager::reportRunProblem(const QString& id, std::uint64_t madeAt,
                                          const ScriptRuleProblem& problem) {
    ScriptRuleProblems* problems = problems_;
    Platform::onMainWeak(problems,
                         [problems, id, madeAt, problem] { problems->setRunProblem(id, madeAt, problem); });
}

std::chrono::milliseconds ScriptRulesManager::timeLimit() const {
    return engine_->timeLimit();
}

void ScriptRulesManager::setTimeLimit(std::chrono::milliseconds limit) {
    engine_->setTimeLimit(limit);
}

QString ScriptRulesManager::storagePath() const {
    return saveFile_->path();
}

void ScriptRulesManager::flushPendingSave() {
    if (pendingSave_) {
        pendingSave_->cancel();
        pendingSave_.reset();
    }
    auto [list, change] = snapshot();
    if (!saveFile_->write(list, change, true)) {
        revertToStored(change, saveFile_->stored());
    }
}

void ScriptRulesManager::scheduleSave() {
    QPointer<ScriptRulesManager> self(this);
    Platform::onMain([self] {
        if (!self) {
            return;
        }
        // Restarts the wait.
        if (self->pendingSave_) {
            self->pendingSave_->cancel();
        }
        self->pendingSave_ = self->scheduler_.after(saveDelayMs, self, [self] {
            if (self) {
                self->saveInBackground();
            }
        });
    });
}

void ScriptRulesManager::saveInBackground() {
    pendingSave_.reset();
    auto [list, change] = snapshot();
    // Set by the work when the write failed: what the file holds, read there so the main thread never waits
    // on a write in progress.
    auto stored = std::make_shared<std::optional<QList<ScriptRule>>>();
    scheduler_.background(
        this,
        [file = saveFile_, list = std::move(list), change, stored] {
            if (!file->write(list, change, false)) {
                *stored = file->stored();
            }
        },
        [this, change, stored] {
            if (*stored) {
                revertToStored(change, **stored);
            }
        });
}

void ScriptRulesManager::revertToStored(std::uint64_t failedChange, const QList<ScriptRule>& stored) {
    {
        std::lock_guard lock(rulesMutex_);
        // A later change is on its way to the file and gets its own chance.
        if (change_ != failedChange) {
            return;
        }
        rules_ = stored;
        ++change_;
    }
    // Nothing to save: the file already holds this list.
    emit rulesChanged();
    problems_->follow(stored);
    dropContexts(std::nullopt);
}

void ScriptRulesManager::setRules(QList<ScriptRule> rules) {
    assignRules(std::move(rules));
}

void ScriptRulesManager::appendRule(const ScriptRule& rule) {
    QList<ScriptRule> next = rules();
    next.append(rule);
    assignRules(std::move(next));
}

void ScriptRulesManager::setEnabledAt(qsizetype index, bool enabled) {
    QList<ScriptRule> next = rules();
    if (index < 0 || index >= next.size()) {
        return;
    }
    next[index].isEnabled = enabled;
    assignRules(std::move(next));
}

bool ScriptRulesManager::update(const ScriptRule& rule) {
    QList<ScriptRule> next = rules();
    auto it = std::find_if(next.begin(), next.end(), [&](const ScriptRule& r) { return r.id == rule.id; });
    if (it == next.end()) {
        return false;
    }
    *it = rule;
    assignRules(std::move(next));
    dropContexts(rule.id);
    return true;
}

void ScriptRulesManager::deleteRule(const ScriptRule& rule) {
    QList<ScriptRule> next = rules();
    next.removeIf([&](const ScriptRule& r) { return r.id == rule.id; });
    assignRules(std::move(next));
    dropContexts(rule.id);
}

bool ScriptRulesManager::replaceAllRules(const QList<ScriptRule>& rules) {
    assignRules(rules);
    dropContexts(std::nullopt);
    auto [list, change] = snapshot();
    return saveFile_->write(list, change, false);
}

void ScriptRulesManager::dropContexts(const std::optional<QString>& id) {
    // A change never waits for a script that is running: the contexts made before it are marked stale at
    // once, so no later run uses them, and are freed on the script queue when it gets there.
    std::uint64_t change = 0;
    {
        std::lock_guard lock(rulesMutex_);
        change = change_;
        if (id) {
            contextsDroppedAt_[*id] = change_;
        } else {
            contextsDroppedAt_.clear();
            allContextsDroppedAt_ = change_;
        }
    }
    problems_->contextsDropped(id, change);
    scriptQueue_->async([this, id] { engine_->dropStale(id); });
}

bool ScriptRulesManager::isStale(const QString& id, std::uint64_t madeAt) const {
    std::lock_guard lock(rulesMutex_);
    const auto dropped = contextsDroppedAt_.find(id);
    const std::uint64_t droppedAt =
        std::max(allContextsDroppedAt_, dropped == contextsDroppedAt_.end() ? 0 : dropped->second);
    return madeAt < droppedAt;
}

namespace {

// The enabled rules of one phase, in list order.
QList<ScriptRule> enabledRules(const QList<ScriptRule>& all, bool (*coversPhase)(ScriptRule::AppliesTo)) {
    QList<ScriptRule> candidates;
    for (const auto& rule : all) {
        if (rule.isEnabled && coversPhase(rule.appliesTo)) {
            candidates.append(rule);
        }
    }
    return candidates;
}

// One phase: every candidate whose filters accept the request runs on the message as the previous rule left
// it. The answer is the rewritten message for the core to free, or NULL when no script changed it.
template <class Message, class RequestOf, class Call, class Write>
char* runPhase(const QList<ScriptRule>& candidates, Message working, RequestOf requestOf, Call call,
               Write write) {
    bool changed = false;
    for (const auto& rule : candidates) {
        if (!ScriptRuleFilter::appliesTo(rule, requestOf(working))) {
            continue;
        }
        if (std::optional<Message> result = call(rule, working)) {
            working = std::move(*result);
            changed = true;
        }
    }
    if (!changed) {
        return nullptr;
    }
    try {
        return duplicate(write(working));
    } catch (const json::exception&) {
        return nullptr;
    }
}

} // namespace

char* ScriptRulesManager::runRequestScripts(const QString& requestJson) {
    const QList<ScriptRule> candidates = enabledRules(rules(), &ScriptRule::coversRequest);
    if (candidates.isEmpty()) {
        return nullptr;
    }
    auto request = ScriptMessage::readRequest(requestJson);
    if (!request) {
        return nullptr;
    }
    // Later rules filter on the request as earlier scripts rewrote it.
    return runPhase(
        candidates, std::move(*request), [](const JSRequest& working) -> const JSRequest& { return working; },
        [this](const ScriptRule& rule, const JSRequest& working) {
            std::optional<JSRequest> result;
            scriptQueue_->sync([&] { result = engine_->modifyRequest(rule, working); });
            return result;
        },
        &ScriptMessage::writeRequest);
}

char* ScriptRulesManager::runResponseScripts(const QString& requestJson, const QString& responseJson) {
    const QList<ScriptRule> candidates = enabledRules(rules(), &ScriptRule::coversResponse);
    if (candidates.isEmpty()) {
        return nullptr;
    }
    const auto request = ScriptMessage::readRequest(requestJson);
    if (!request) {
        return nullptr;
    }
    auto response = ScriptMessage::readResponse(responseJson);
    if (!response) {
        return nullptr;
    }
    return runPhase(
        candidates, std::move(*response),
        [&request](const JSResponse&) -> const JSRequest& { return *request; },
        [this, &request](const ScriptRule& rule, const JSResponse& working) {
            std::optional<JSResponse> result;
            scriptQueue_->sync([&] { result = engine_->modifyResponse(rule, *request, working); });
            return result;
        },
        &ScriptMessage::writeResponse);
}
