#include "tls/MitmRules.h"

#include "tls/AtomicFile.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>

namespace ostrevo::core {

namespace {

constexpr std::string_view kIncludeOnly = "include_only";
constexpr std::string_view kAllExceptPatterns = "all_except_patterns";

void logRules(const std::string& line) {
    std::fprintf(stderr, "[Core][Rules] %s\n", line.c_str());
}

// Byte length of a Unicode white-space character (ASCII blanks and line breaks included) at the start of s.
size_t spaceAtStart(std::string_view s) {
    if (s.empty())
        return 0;
    auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    if (b(0) == ' ' || (b(0) >= 0x09 && b(0) <= 0x0d))
        return 1;
    if (s.size() >= 2 && b(0) == 0xc2 && (b(1) == 0x85 || b(1) == 0xa0))
        return 2;
    if (s.size() >= 3) {
        if (b(0) == 0xe1 && b(1) == 0x9a && b(2) == 0x80)
            return 3;
        if (b(0) == 0xe2 && b(1) == 0x80 &&
            ((b(2) >= 0x80 && b(2) <= 0x8a) || b(2) == 0xa8 || b(2) == 0xa9 || b(2) == 0xaf))
            return 3;
        if (b(0) == 0xe2 && b(1) == 0x81 && b(2) == 0x9f)
            return 3;
        if (b(0) == 0xe3 && b(1) == 0x80 && b(2) == 0x80)
            return 3;
    }
    return 0;
}

size_t spaceAtEnd(std::string_view s) {
    for (size_t len = 1; len <= 3 && len <= s.size(); ++len)
        if (spaceAtStart(s.substr(s.size() - len)) == len)
            return len;
    return 0;
}

std::string_view trim(std::string_view s) {
    while (size_t n = spaceAtStart(s))
        s.remove_prefix(n);
    while (size_t n = spaceAtEnd(s))
        s.remove_suffix(n);
    return s;
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsI(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

bool startsWithI(std::string_view h, std::string_view s) {
    return h.size() >= s.size() && equalsI(h.substr(0, s.size()), s);
}

bool endsWithI(std::string_view h, std::string_view s) {
    return h.size() >= s.size() && equalsI(h.substr(h.size() - s.size()), s);
}

// h names s itself or one of its subdomains.
bool isDomainOrSubdomain(std::string_view h, std::string_view s) {
    if (equalsI(h, s))
        return true;
    return h.size() > s.size() && h[h.size() - s.size() - 1] == '.' && endsWithI(h, s);
}

bool containsI(std::string_view h, std::string_view s) {
    if (s.size() > h.size())
        return false;
    for (size_t i = 0; i + s.size() <= h.size(); ++i)
        if (equalsI(h.substr(i, s.size()), s))
            return true;
    return false;
}

} // namespace

bool MitmRules::hostMatchesPattern(std::string_view host, std::string_view pattern) {
    const std::string_view h = trim(host);
    const std::string_view p = trim(pattern);
    if (h.empty() || p.empty())
        return false;
    if (p == "*")
        return true;
    if (p.find('*') == std::string_view::npos)
        return isDomainOrSubdomain(h, p);
    if (p.starts_with("*.")) {
        const std::string_view s = p.substr(2);
        return !s.empty() && isDomainOrSubdomain(h, s);
    }
    const bool leading = p.front() == '*';
    const bool trailing = p.back() == '*';
    if (trailing && !leading)
        return startsWithI(h, p.substr(0, p.size() - 1));
    if (leading && !trailing)
        return endsWithI(h, p.substr(1));
    if (!leading)
        return false; // a star only inside the pattern
    if (p.size() < 3)
        return false; // "**"
    return containsI(h, p.substr(1, p.size() - 2));
}

bool MitmRules::shouldIntercept(std::string_view host) const {
    if (trim(host).empty())
        return false;
    bool anyMatch = false;
    for (const auto& pattern : patterns) {
        if (hostMatchesPattern(host, pattern)) {
            anyMatch = true;
            break;
        }
    }
    return mode == Mode::IncludeOnly ? anyMatch : !anyMatch;
}

std::optional<MitmRules> MitmRules::parse(std::string_view json) {
    const auto doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    const auto mode = doc.find("mode");
    const auto patterns = doc.find("patterns");
    if (mode == doc.end() || !mode->is_string() || patterns == doc.end() || !patterns->is_array())
        return std::nullopt;
    MitmRules rules;
    const auto& modeText = mode->get_ref<const std::string&>();
    if (modeText == kIncludeOnly)
        rules.mode = Mode::IncludeOnly;
    else if (modeText == kAllExceptPatterns)
        rules.mode = Mode::AllExceptPatterns;
    else
        return std::nullopt;
    rules.patterns.reserve(patterns->size());
    for (const auto& item : *patterns) {
        if (!item.is_string())
            return std::nullopt;
        rules.patterns.push_back(item.get<std::string>());
    }
    return rules;
}

std::string MitmRules::toJson() const {
    nlohmann::ordered_json doc;
    doc["mode"] = mode == Mode::IncludeOnly ? kIncludeOnly : kAllExceptPatterns;
    doc["patterns"] = patterns;
    return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

MitmRulesStore::MitmRulesStore() : rules_(std::make_shared<const MitmRules>()) {}

std::shared_ptr<const MitmRules> MitmRulesStore::get() const {
    std::lock_guard lock(snapshotMutex_);
    return rules_;
}

int32_t MitmRulesStore::setPath(const std::string& path) {
    std::lock_guard fileLock(fileMutex_);
    if (path.empty()) {
        path_.clear();
        moveAsideBeforeWrite_ = false;
        return -1;
    }
    path_ = path;
    moveAsideBeforeWrite_ = false;
    auto rules = std::make_shared<MitmRules>();
    bool missing = false;
    const auto text = readWholeFile(path_, &missing);
    if (text) {
        if (auto parsed = MitmRules::parse(*text)) {
            *rules = std::move(*parsed);
        } else {
            moveAsideBeforeWrite_ = true;
            logRules("rules file " + path_ + " is not valid; using the default rules");
        }
    } else if (!missing) {
        moveAsideBeforeWrite_ = true;
        logRules("rules file " + path_ + " cannot be read; using the default rules");
    }
    std::lock_guard lock(snapshotMutex_);
    rules_ = std::move(rules);
    return 0;
}

int32_t MitmRulesStore::set(std::string_view json) {
    auto parsed = MitmRules::parse(json);
    if (!parsed)
        return -1;
    auto rules = std::make_shared<const MitmRules>(std::move(*parsed));
    std::lock_guard fileLock(fileMutex_);
    {
        std::lock_guard lock(snapshotMutex_);
        rules_ = rules;
    }
    if (path_.empty())
        return 0;
    const std::filesystem::path file(path_);
    std::string error;
    if (file.has_parent_path() && !createDataDirectory(file.parent_path(), &error)) {
        logRules("cannot write " + path_ + ": " + error);
        return -3;
    }
    if (moveAsideBeforeWrite_) {
        renameAsideCorrupt(file);
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
            // Writing now would destroy the unreadable file.
            logRules("not writing " + path_ + ": the unreadable file could not be moved aside");
            return -3;
        }
        moveAsideBeforeWrite_ = false;
    }
    if (!writeFileAtomically(file, rules->toJson(), 0644, &error)) {
        logRules("cannot write " + path_ + ": " + error);
        return -3;
    }
    return 0;
}

} // namespace ostrevo::core
