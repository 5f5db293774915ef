#pragma once

#include <QString>

// Why a rule changes nothing although it is on: its script does not compile or failed when it was loaded
// (error), or the time limit stopped it (stopped). The message is the one shown to the user.
struct ScriptRuleProblem {
    enum class Kind { error, stopped };
    Kind kind = Kind::error;
    QString message;
    bool operator==(const ScriptRuleProblem&) const = default;
};
