#include "store/Filter.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include <nlohmann/json.hpp>

namespace ostrevo::core {
namespace {

std::string trimLower(std::string_view s) {
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::optional<PinnedPattern> PinnedPattern::fromJson(const nlohmann::json& j) {
    if (!j.is_object())
        return std::nullopt;
    const auto str = [&](const char* key) -> const nlohmann::json* {
        auto it = j.find(key);
        return it != j.end() && it->is_string() ? &*it : nullptr;
    };
    const auto* id = str("id");
    const auto* name = str("name");
    const auto* domain = str("domain");
    auto created = j.find("created_at");
    if (!id || !name || !domain || created == j.end() || !created->is_number_unsigned())
        return std::nullopt;
    PinnedPattern p;
    p.id = id->get<std::string>();
    p.name = name->get<std::string>();
    p.domain = domain->get<std::string>();
    p.createdAt = created->get<std::uint64_t>();
    if (auto it = j.find("path_prefix"); it != j.end() && !it->is_null()) {
        if (!it->is_string())
            return std::nullopt;
        p.pathPrefix = it->get<std::string>();
    }
    return p;
}

std::string PinnedPattern::toJson() const {
    nlohmann::ordered_json j;
    j["id"] = id;
    j["name"] = name;
    j["domain"] = domain;
    if (pathPrefix)
        j["path_prefix"] = *pathPrefix;
    j["created_at"] = createdAt;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool PinnedPattern::matches(const EntryVersion& entry) const {
    // FilterState::parse stores domains trimmed and lower-cased.
    if (domain != entry.host())
        return false;
    if (pathPrefix && !pathPrefix->empty())
        return entry.path().starts_with(*pathPrefix);
    return true;
}

std::optional<FilterState> FilterState::parse(std::string_view text) {
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    FilterState state;
    auto showAll = j.find("show_all");
    auto type = j.find("filter_type");
    auto pinned = j.find("pinned_patterns");
    if (showAll == j.end() || !showAll->is_boolean() || type == j.end() || !type->is_string() ||
        pinned == j.end() || !pinned->is_array())
        return std::nullopt;
    state.showAll = showAll->get<bool>();
    const auto t = type->get<std::string>();
    if (t == "all")
        state.type = FilterType::All;
    else if (t == "rest_api")
        state.type = FilterType::RestApi;
    else if (t == "graphql")
        state.type = FilterType::Graphql;
    else if (t == "incomplete")
        state.type = FilterType::Incomplete;
    else if (t == "errors")
        state.type = FilterType::Errors;
    else
        return std::nullopt;
    for (const auto& p : *pinned) {
        auto pattern = PinnedPattern::fromJson(p);
        if (!pattern)
            return std::nullopt;
        state.pinned.push_back(std::move(*pattern));
    }
    if (auto sel = j.find("selected_pattern"); sel != j.end() && !sel->is_null()) {
        auto pattern = PinnedPattern::fromJson(*sel);
        if (!pattern)
            return std::nullopt;
        state.selected = std::move(*pattern);
    }
    // Domains are compared trimmed and lower-cased; do it once here rather than per entry.
    const auto normalise = [](PinnedPattern& p) { p.domain = trimLower(p.domain); };
    if (state.selected)
        normalise(*state.selected);
    std::for_each(state.pinned.begin(), state.pinned.end(), normalise);
    return state;
}

bool FilterState::accepts(const EntryVersion& entry) const {
    if (!showAll) {
        if (selected) {
            if (!selected->matches(entry))
                return false;
        } else if (std::none_of(pinned.begin(), pinned.end(),
                                [&](const PinnedPattern& p) { return p.matches(entry); })) {
            return false;
        }
    }
    switch (type) {
    case FilterType::All:
        return true;
    case FilterType::RestApi:
        return (entry.flags & kFlagRestApi) != 0;
    case FilterType::Graphql:
        return (entry.flags & kFlagGraphql) != 0;
    case FilterType::Incomplete:
        return !entry.hasResponse();
    case FilterType::Errors:
        return entry.statusCode >= 400 && !entry.breakpointUserAbort;
    }
    return true;
}

std::string makeUuid() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::uint64_t a = rng(), b = rng();
    a = (a & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;
    b = (b & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
    char out[37];
    std::snprintf(out, sizeof out, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                  static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
    return out;
}

} // namespace ostrevo::core
