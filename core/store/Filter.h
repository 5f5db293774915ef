// Pinned patterns and the filter state that narrows snapshots.
#pragma once

#include "store/Entry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ostrevo::core {

struct PinnedPattern {
    std::string id;
    std::string name;
    std::string domain;
    std::optional<std::string> pathPrefix;
    std::uint64_t createdAt = 0;

    static std::optional<PinnedPattern> fromJson(const nlohmann::json& j);
    std::string toJson() const;
    bool matches(const EntryVersion& entry) const;
};

enum class FilterType { All, RestApi, Graphql, Incomplete, Errors };

struct FilterState {
    bool showAll = true;
    std::optional<PinnedPattern> selected;
    FilterType type = FilterType::All;
    std::vector<PinnedPattern> pinned;

    static std::optional<FilterState> parse(std::string_view json);
    bool accepts(const EntryVersion& entry) const;
    bool acceptsAll() const { return showAll && type == FilterType::All; }
};

// Upper-case random UUID text.
std::string makeUuid();

} // namespace ostrevo::core
