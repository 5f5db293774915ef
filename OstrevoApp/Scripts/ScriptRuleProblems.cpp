#include "Scripts/ScriptRuleProblems.h"

#include "Platform/MainThread.h"
#include "Scripts/ScriptSyntaxCheck.h"

#include <QSet>

#include <algorithm>

ScriptRuleProblems::ScriptRuleProblems(Runner offMain, QObject* parent)
    : QObject(parent), offMain_(std::move(offMain)) {}

std::optional<ScriptRuleProblem> ScriptRuleProblems::problem(const QString& id) const {
    const auto compiled = compiled_.constFind(id);
    if (compiled != compiled_.cend() && compiled->error) {
        return ScriptRuleProblem{ScriptRuleProblem::Kind::error,
                                 QStringLiteral("This script does not compile, so the rule changes nothing: ") +
                                     *compiled->error};
    }
    const auto ran = runProblems_.constFind(id);
    if (ran != runProblems_.cend()) {
        return *ran;
    }
    return std::nullopt;
}

void ScriptRuleProblems::setCompiled(const QString& id, const QString& code,
                                     const std::optional<QString>& error) {
    const std::optional<ScriptRuleProblem> before = problem(id);
    compiled_.insert(id, Compiled{code, error});
    // Most scripts compile: the panel redraws only when what it shows changes.
    if (problem(id) != before) {
        emit changed();
    }
}

void ScriptRuleProblems::follow(const QList<ScriptRule>& rules) {
    keepOnly(rules);
    for (const ScriptRule& rule : rules) {
        const auto done = compiled_.constFind(rule.id);
        if ((done != compiled_.cend() && done->code == rule.scriptCode) ||
            (compiling_.contains(rule.id) && compiling_.value(rule.id) == rule.scriptCode)) {
            continue;
        }
        compiling_.insert(rule.id, rule.scriptCode);
        offMain_([this, id = rule.id, code = rule.scriptCode] {
            const std::optional<QString> error = scriptSyntaxError(code);
            Platform::onMainWeak(this, [this, id, code, error] {
                // Only the rule's latest code counts; an earlier one finishing late is dropped.
                if (compiling_.contains(id) && compiling_.value(id) == code) {
                    compiling_.remove(id);
                    setCompiled(id, code, error);
                }
            });
        });
    }
}

void ScriptRuleProblems::setRunProblem(const QString& id, std::uint64_t madeAt,
                                       const ScriptRuleProblem& problem) {
    if (madeAt < std::max(allDroppedAt_, droppedAt_.value(id, 0))) {
        return; // a context of the rule as it was before its change
    }
    if (runProblems_.contains(id) && runProblems_.value(id) == problem) {
        return;
    }
    runProblems_.insert(id, problem);
    emit changed();
}

void ScriptRuleProblems::contextsDropped(const std::optional<QString>& id, std::uint64_t change) {
    bool removed = false;
    if (id) {
        droppedAt_.insert(*id, change);
        removed = runProblems_.remove(*id) > 0;
    } else {
        droppedAt_.clear();
        allDroppedAt_ = change;
        removed = !runProblems_.isEmpty();
        runProblems_.clear();
    }
    if (removed) {
        emit changed();
    }
}

void ScriptRuleProblems::keepOnly(const QList<ScriptRule>& rules) {
    QSet<QString> kept;
    for (const ScriptRule& rule : rules) {
        kept.insert(rule.id);
    }
    for (auto it = compiling_.begin(); it != compiling_.end();) {
        it = kept.contains(it.key()) ? std::next(it) : compiling_.erase(it);
    }
    bool removed = false;
    for (auto it = runProblems_.begin(); it != runProblems_.end();) {
        if (kept.contains(it.key())) {
            ++it;
        } else {
            it = runProblems_.erase(it);
            removed = true;
        }
    }
    for (auto it = compiled_.begin(); it != compiled_.end();) {
        if (kept.contains(it.key())) {
            ++it;
        } else {
            removed = removed || it->error.has_value();
            it = compiled_.erase(it);
        }
    }
    if (removed) {
        emit changed();
    }
}
