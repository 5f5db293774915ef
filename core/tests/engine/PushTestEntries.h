// Entries, filters and lists the push tests share.
#pragma once

#include "store/Entry.h"
#include "store/Filter.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ostrevo::test {

// A GET of <folder><seq>, answered with status unless it is 0.
core::EntryRecord getRecord(std::uint64_t seq, int status, const std::string& folder);

std::shared_ptr<const core::FilterState> filterOf(const char* type);

std::vector<std::string> idsOf(const nlohmann::json& entries);

} // namespace ostrevo::test
