#pragma once

// One exchange as the core's traffic lists carry it: a GET of http://origin.test/<id> sent at timestamp and,
// unless status is none, answered five milliseconds later.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

// appName: none leaves the field out, as for an exchange whose client was not found.
inline nlohmann::json coreEntryJson(const std::string& id, uint64_t timestamp,
                                    std::optional<int> status = 200, const char* appName = nullptr) {
    using nlohmann::json;
    json j{{"id", id},
           {"host", "origin.test"},
           {"scheme", "http"},
           {"request",
            {{"method", "GET"},
             {"url", "http://origin.test/" + id},
             {"path", "/" + id},
             {"version", "HTTP/1.1"},
             {"headers", json::object()},
             {"body", json::array()},
             {"timestamp", timestamp}}}};
    if (appName) {
        j["app_name"] = appName;
    }
    if (status) {
        j["response"] = {{"status_code", *status},    {"status_text", "OK"},   {"version", "HTTP/1.1"},
                         {"headers", json::object()}, {"body", json::array()}, {"timestamp", timestamp + 5}};
    }
    return j;
}
