#pragma once

#include "Scripts/ScriptRule.h"
#include "Scripts/ScriptRuleProblem.h"

#include <QMap>
#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>

// What the Scripts panel shows against each rule that is on but changes nothing. Main thread. A script
// that does not compile keeps its error while its code stays the same; what happened when a script ran
// (an error in its top-level code, the time limit) holds until the rule changes, that is until the store
// drops the rule's script context.
class ScriptRuleProblems : public QObject {
    Q_OBJECT

public:
    // Runs compile checks off the main thread; every check it was given has run before this object goes.
    using Runner = std::function<void(std::function<void()>)>;
    explicit ScriptRuleProblems(Runner offMain, QObject* parent = nullptr);

    // The compile error first, else what happened when it ran.
    std::optional<ScriptRuleProblem> problem(const QString& id) const;

    // Follows the store's list: compiles, off the main thread, each script not compiled yet, and forgets
    // rules that left the list.
    void follow(const QList<ScriptRule>& rules);
    // The result of compiling this code of the rule (the editor compiles on save and tells it at once).
    void setCompiled(const QString& id, const QString& code, const std::optional<QString>& error);
    // From a script context made under change madeAt; ignored when the rule changed since.
    void setRunProblem(const QString& id, std::uint64_t madeAt, const ScriptRuleProblem& problem);
    // The store dropped the rule's context (every context when id is absent) at change `change`.
    void contextsDropped(const std::optional<QString>& id, std::uint64_t change);

signals:
    void changed();

private:
    struct Compiled {
        QString code;
        std::optional<QString> error;
    };
    void keepOnly(const QList<ScriptRule>& rules);

    Runner offMain_;
    QMap<QString, Compiled> compiled_;
    QMap<QString, QString> compiling_; // the latest code sent to be compiled, by rule id
    QMap<QString, ScriptRuleProblem> runProblems_;
    QMap<QString, std::uint64_t> droppedAt_;
    std::uint64_t allDroppedAt_ = 0;
};
