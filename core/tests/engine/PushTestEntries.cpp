#include "engine/PushTestEntries.h"

namespace ostrevo::test {

core::EntryRecord getRecord(std::uint64_t seq, int status, const std::string& folder) {
    core::EntryRecord r;
    r.seq = seq;
    r.host = "api.example.test";
    r.request.method = "GET";
    r.request.path = folder + std::to_string(seq);
    r.request.url = "http://api.example.test" + r.request.path;
    r.request.timestamp = 1700000000000 + seq;
    if (status) {
        r.response = core::RecordedResponse{};
        r.response->statusCode = status;
        r.response->timestamp = r.request.timestamp + 1;
    }
    return r;
}

std::shared_ptr<const core::FilterState> filterOf(const char* type) {
    return std::make_shared<const core::FilterState>(*core::FilterState::parse(
        std::string(R"({"show_all":true,"filter_type":")") + type + R"(","pinned_patterns":[]})"));
}

std::vector<std::string> idsOf(const nlohmann::json& entries) {
    std::vector<std::string> ids;
    for (const auto& e : entries)
        ids.push_back(e["id"]);
    return ids;
}

} // namespace ostrevo::test
