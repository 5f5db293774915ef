#include "tls/MitmRules.h"

#include "tls/AtomicFile.h"

#include "rulematch/HostPattern.h"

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

} // namespace

bool MitmRules::hostMatchesPattern(std::string_view host, std::string_view pattern) {
    return rulematch::hostMatchesPattern(host, pattern);
}

bool MitmRules::shouldIntercept(std::string_view host) const {
    return rulematch::shouldIntercept(mode == Mode::IncludeOnly
                                          ? rulematch::InterceptionMode::IncludeOnly
                                          : rulematch::InterceptionMode::AllExceptPatterns,
                                      patterns, host);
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
    if (!writeOwnerOnlyFile(file, rules->toJson(), &error)) {
        logRules("cannot write " + path_ + ": " + error);
        return -3;
    }
    return 0;
}

} // namespace ostrevo::core
