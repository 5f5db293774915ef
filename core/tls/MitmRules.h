#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrevo::core {

// Which CONNECT hosts are decrypted: a mode and an ordered list of host patterns, kept verbatim.
struct MitmRules {
    enum class Mode { IncludeOnly, AllExceptPatterns };
    Mode mode = Mode::IncludeOnly;
    std::vector<std::string> patterns; // verbatim: case, blanks, duplicates and order kept

    // Strict: an object with "mode" ("include_only" or "all_except_patterns") and "patterns" (array of
    // strings); other members ignored. std::nullopt for anything else, including text that is not JSON.
    static std::optional<MitmRules> parse(std::string_view json);
    // Compact: {"mode":"include_only","patterns":[...]}
    std::string toJson() const;
    // Host without port, tested as rulematch/HostPattern.h says: trimmed of blanks and line breaks, ASCII
    // letters folded; an empty host is never intercepted.
    bool shouldIntercept(std::string_view host) const;
    // One pattern against one host, with the same normalisation.
    static bool hostMatchesPattern(std::string_view host, std::string_view pattern);
};

// Owns the rules file. Thread-safe; readers take cheap immutable snapshots.
class MitmRulesStore {
public:
    MitmRulesStore();

    // Remembers the file and loads it at once: missing → defaults; unreadable or not valid rules →
    // defaults, and the file is renamed aside before it is next written. 0, or -1 for an empty path
    // (then the rules are kept in memory only).
    int32_t setPath(const std::string& path);
    std::shared_ptr<const MitmRules> get() const;
    // 0 accepted and written (or no file set); -1 invalid, nothing changed; -3 in force but the file
    // could not be written.
    int32_t set(std::string_view json);

private:
    mutable std::mutex snapshotMutex_; // guards only the pointer copy
    std::shared_ptr<const MitmRules> rules_;
    std::mutex fileMutex_; // serialises path changes and writes, so the file follows the last change
    std::string path_;
    bool moveAsideBeforeWrite_ = false;
};

} // namespace ostrevo::core
