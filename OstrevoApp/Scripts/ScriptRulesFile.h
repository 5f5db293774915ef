#pragma once

#include "Scripts/ScriptRuleKind.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>

// The file and what was last written to it. Saves run on the pool and may finish in any order, so each
// carries the number of the change it holds and an older list never replaces a newer one.
class ScriptRulesFile {
public:
    explicit ScriptRulesFile(const QString& path);

    QString path() const { return store_.path(); }
    std::optional<QList<ScriptRule>> load() { return store_.load(); }
    // True when the file holds this change (or a newer one) afterwards.
    bool write(const QList<ScriptRule>& rules, std::uint64_t change, bool onlyWhenNewer);
    // The list the file holds: the last one loaded or written; empty when there was none.
    QList<ScriptRule> stored();

private:
    Platform::RuleStore<QList<ScriptRule>>
        store_; // scripts often carry tokens: owner-only, like every rule file
    std::mutex mutex_;
    std::uint64_t written_ = 0;
};
