// Block rules: requests answered with a status or a reset, never forwarded.
#pragma once

#include "rules/RequestView.h"

#include <optional>
#include <string>
#include <vector>

namespace ostrevo::core::rules {

struct BlockRule : UrlRule {
    enum class Action { NetworkError, StatusCode };

    Action action = Action::NetworkError;
    int status = 403; // StatusCode: the rule's code when 200–999, else 403
};

// The whole array, or nullopt when it is not an array or any element is invalid.
std::optional<std::vector<BlockRule>> readBlockRules(const char* text);

} // namespace ostrevo::core::rules
