#include "PushReader.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ostrevo::test {

bool applyPush(nlohmann::json& list, std::uint64_t& seq, std::string_view payload) {
    const auto push = nlohmann::json::parse(payload, nullptr, false);
    if (push.is_array()) {
        list = push;
        return true;
    }
    if (!push.is_object() || !push.contains("seq") || !push.contains("entries"))
        return false;
    if (!push.contains("after")) {
        list = push["entries"];
        seq = push["seq"];
        return true;
    }
    if (push["after"] != seq)
        return false;
    seq = push["seq"];
    if (push.value("cleared", false))
        list = nlohmann::json::array();
    std::vector<std::string> dropped = push.value("removed", std::vector<std::string>{});
    for (const auto& e : push["entries"])
        dropped.push_back(e["id"]);
    nlohmann::json next = nlohmann::json::array();
    for (auto& e : list)
        if (std::find(dropped.begin(), dropped.end(), e["id"].get<std::string>()) == dropped.end())
            next.push_back(std::move(e));
    for (const auto& e : push["entries"])
        next.push_back(e);
    std::stable_sort(next.begin(), next.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
        return a["request"]["timestamp"].get<std::uint64_t>() < b["request"]["timestamp"].get<std::uint64_t>();
    });
    list = std::move(next);
    return true;
}

} // namespace ostrevo::test
