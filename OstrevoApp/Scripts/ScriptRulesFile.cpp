#include "Scripts/ScriptRulesFile.h"

#include <nlohmann/json.hpp>

ScriptRulesFile::ScriptRulesFile(const QString& path) : store_(Platform::kindStore<ScriptRule>(path)) {}

bool ScriptRulesFile::write(const QList<ScriptRule>& rules, std::uint64_t change, bool onlyWhenNewer) {
    std::lock_guard lock(mutex_);
    if (change < written_ || (onlyWhenNewer && change == written_)) {
        return true;
    }
    try {
        if (!store_.save(rules)) {
            return false;
        }
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    written_ = change;
    return true;
}

QList<ScriptRule> ScriptRulesFile::stored() {
    std::lock_guard lock(mutex_);
    return store_.stored();
}
