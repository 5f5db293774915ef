#include "Traffic/TrafficEntry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using nlohmann::json;

namespace {

json requestJson() {
    return json{{"method", "GET"},      {"url", "https://api.example.test/v1/users?page=2"},
                {"path", "/v1/users?page=2"}, {"version", "HTTP/1.1"},
                {"headers", {{"Host", "api.example.test"}, {"User-Agent", "curl/8.0"}}},
                {"body", json::array()}, {"timestamp", 1700000000000ULL}};
}

json responseJson() {
    return json{{"status_code", 200}, {"status_text", "OK"}, {"version", "HTTP/1.1"},
                {"headers", {{"Content-Type", "application/json"}}}, {"body", {123, 125}},
                {"timestamp", 1700000000100ULL}};
}

json entryJson() {
    return json{{"id", "e1"}, {"host", "api.example.test"}, {"scheme", "https"}, {"request", requestJson()},
                {"response", responseJson()}, {"duration_ms", 100}, {"app_name", "Safari"}};
}

TrafficEntry readEntry(const json& j) {
    auto entry = TrafficEntry::fromJson(j);
    EXPECT_TRUE(entry.has_value()) << j.dump();
    return entry.value_or(TrafficEntry{});
}

} // namespace

TEST(TrafficEntryReading, StrictRulesTable) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        bool reads;
    };
    const std::vector<Case> cases = {
        {"complete entry", [](json&) {}, true},
        {"missing id", [](json& j) { j.erase("id"); }, false},
        {"numeric host", [](json& j) { j["host"] = 5; }, false},
        {"request not an object", [](json& j) { j["request"] = "GET /"; }, false},
        {"request missing method", [](json& j) { j["request"].erase("method"); }, false},
        {"header value not a string", [](json& j) { j["request"]["headers"]["X-Count"] = 3; }, false},
        {"negative request timestamp", [](json& j) { j["request"]["timestamp"] = -1; }, false},
        {"fractional request timestamp", [](json& j) { j["request"]["timestamp"] = 1.5; }, false},
        {"response null", [](json& j) { j["response"] = nullptr; }, true},
        {"response absent", [](json& j) { j.erase("response"); }, true},
        {"status code 70000", [](json& j) { j["response"]["status_code"] = 70000; }, false},
        {"status code -1", [](json& j) { j["response"]["status_code"] = -1; }, false},
        {"status code 65535", [](json& j) { j["response"]["status_code"] = 65535; }, true},
        {"camelCase statusCode only", [](json& j) {
             j["response"].erase("status_code");
             j["response"]["statusCode"] = 200;
         }, false},
        {"duration null", [](json& j) { j["duration_ms"] = nullptr; }, true},
        {"duration string", [](json& j) { j["duration_ms"] = "100"; }, false},
        {"app name null", [](json& j) { j["app_name"] = nullptr; }, true},
        {"app name number", [](json& j) { j["app_name"] = 1; }, false},
        {"map_local null", [](json& j) { j["map_local"] = nullptr; }, true},
        {"map_local as 1", [](json& j) { j["map_local"] = 1; }, false},
        {"unknown keys ignored", [](json& j) { j["extra"] = {{"a", 1}}; }, true},
        {"body as string", [](json& j) { j["request"]["body"] = "abc"; }, true},
    };
    for (const auto& c : cases) {
        json j = entryJson();
        c.change(j);
        EXPECT_EQ(TrafficEntry::fromJson(j).has_value(), c.reads) << c.name;
    }
}

TEST(TrafficEntryReading, LenientBodies) {
    struct Case {
        json body;
        QByteArray expected;
    };
    const std::vector<Case> cases = {
        {json::array({72, 105}), QByteArray("Hi")},
        {json::array({256, -1}), QByteArray("\x00\xff", 2)},
        {"abc", QByteArray()},
        {nullptr, QByteArray()},
        {json::object({{"a", 1}}), QByteArray()},
        {json::array({72, 1.5}), QByteArray()},
        {json::array({72, "i"}), QByteArray()},
        {json::array({18446744073709551615ULL}), QByteArray()},
    };
    for (const auto& c : cases) {
        json j = requestJson();
        j["body"] = c.body;
        auto request = HttpRequest::fromJson(j);
        ASSERT_TRUE(request.has_value()) << c.body.dump();
        EXPECT_EQ(request->body, c.expected) << c.body.dump();
    }
    json missing = requestJson();
    missing.erase("body");
    ASSERT_TRUE(HttpRequest::fromJson(missing).has_value());
    EXPECT_TRUE(HttpRequest::fromJson(missing)->body.isEmpty());
}

TEST(TrafficEntryReading, ArrayFailsAsAWhole) {
    json good = entryJson();
    json bad = entryJson();
    bad["response"]["status_code"] = 70000;
    const std::string both = json::array({good, bad}).dump();
    EXPECT_FALSE(TrafficEntry::listFromJson(QByteArray::fromStdString(both)).has_value());
    const std::string one = json::array({good}).dump();
    ASSERT_TRUE(TrafficEntry::listFromJson(QByteArray::fromStdString(one)).has_value());
    EXPECT_FALSE(TrafficEntry::listFromJson(QByteArray("{\"id\":1}")).has_value());
    EXPECT_FALSE(TrafficEntry::listFromJson(QByteArray("not json")).has_value());
}

TEST(TrafficEntryWriting, OptionalKeysAndFlags) {
    json j = entryJson();
    j.erase("response");
    j.erase("duration_ms");
    j.erase("app_name");
    j["is_websocket"] = true;
    j["map_local"] = nullptr;
    const json written = readEntry(j).toJson();
    EXPECT_FALSE(written.contains("response"));
    EXPECT_FALSE(written.contains("duration_ms"));
    EXPECT_FALSE(written.contains("app_name"));
    EXPECT_FALSE(written.contains("map_local"));
    EXPECT_FALSE(written.contains("breakpoint_user_abort"));
    EXPECT_EQ(written.at("is_websocket"), true);
    EXPECT_EQ(written.at("request").at("body"), json::array());
}

TEST(TrafficEntryWriting, RoundTripKeepsEveryField) {
    json j = entryJson();
    j["request"]["body"] = json::array({0, 1, 127, 128, 255});
    j["request"]["headers"]["content-type"] = "text/plain";
    j["breakpoint_user_abort"] = true;
    j["map_local"] = true;
    const TrafficEntry original = readEntry(j);
    const TrafficEntry back = readEntry(original.toJson());
    EXPECT_TRUE(back.identical(original));
    EXPECT_EQ(back.request.body, QByteArray("\x00\x01\x7f\x80\xff", 5));
}

// What a row of the list shows is compared by the traffic table's columns; an entry's own equality is every
// field.
TEST(TrafficEntryEquality, EveryFieldCounts) {
    const TrafficEntry base = readEntry(entryJson());
    const struct {
        const char* what;
        std::function<void(TrafficEntry&)> change;
    } cases[] = {
        {"a request header", [](TrafficEntry& e) { e.request.headers.insert("X-Extra", "1"); }},
        {"the response body", [](TrafficEntry& e) { e.response->body = "different"; }},
        {"the app", [](TrafficEntry& e) { e.appName = "Other"; }},
        {"the status text", [](TrafficEntry& e) { e.response->statusText = "Fine"; }},
        {"the duration", [](TrafficEntry& e) { e.durationMs = 101; }},
        {"the response", [](TrafficEntry& e) { e.response.reset(); }},
    };
    EXPECT_TRUE(base.identical(TrafficEntry(base)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TrafficEntry changed = base;
        c.change(changed);
        EXPECT_FALSE(base.identical(changed));
        EXPECT_FALSE(changed.identical(base));
    }
}

TEST(TrafficEntryMerge, Rules) {
    const TrafficEntry existing = readEntry(entryJson());

    TrafficEntry incoming = existing;
    incoming.response.reset();
    EXPECT_EQ(existing.merged(incoming, true).response, existing.response);

    incoming = existing;
    incoming.response->body = "{";
    EXPECT_EQ(existing.merged(incoming, true).response->body, existing.response->body);
    incoming.response->body = "[]";
    EXPECT_EQ(existing.merged(incoming, true).response->body, QByteArray("[]"));

    incoming = existing;
    incoming.response->statusText = "   ";
    EXPECT_EQ(existing.merged(incoming, true).response->statusText, "OK");
    incoming.response->statusCode = 404;
    EXPECT_EQ(existing.merged(incoming, true).response->statusText, "   ");

    TrafficEntry withBody = existing;
    withBody.request.body = "payload";
    incoming = existing;
    incoming.request.body.clear();
    EXPECT_EQ(withBody.merged(incoming, true).request.body, QByteArray("payload"));
    EXPECT_TRUE(withBody.merged(incoming, false).request.body.isEmpty());

    incoming = existing;
    incoming.id = "e2";
    incoming.host = "other.test";
    EXPECT_TRUE(withBody.merged(incoming, true).identical(incoming));

    TrafficEntry flagged = existing;
    flagged.mapLocal = true;
    flagged.breakpointUserAbort = true;
    incoming = existing;
    incoming.appName.reset();
    incoming.durationMs.reset();
    const TrafficEntry merged = flagged.merged(incoming, true);
    EXPECT_TRUE(merged.mapLocal);
    EXPECT_TRUE(merged.breakpointUserAbort);
    EXPECT_FALSE(merged.appName.has_value());
    EXPECT_FALSE(merged.durationMs.has_value());
}

TEST(TrafficEntryHeaders, LookupPrefersExactNameThenAnyCase) {
    HttpRequest request;
    request.headers = {{"Content-Type", "text/html"}};
    EXPECT_EQ(request.headerValue("content-type"), QString("text/html"));
    request.headers.insert("content-type", "application/json");
    EXPECT_EQ(request.headerValue("content-type"), QString("application/json"));
    EXPECT_FALSE(request.headerValue("accept").has_value());
}

TEST(TrafficEntryClientName, Table) {
    struct Case {
        std::optional<QString> appName;
        HeaderMap headers;
        QString expected;
    };
    const std::vector<Case> cases = {
        {QString("Safari"), {}, "Safari"},
        {QString("  UNKNOWN "), {{"User-Agent", "x"}}, "Unknown"},
        {QString("   "), {{"User-Agent", "curl/8"}}, "Unknown"},
        {QString(""), {{"User-Agent", " MyApp/1.0 "}}, "myapp/1.0"},
        {std::nullopt, {{"User-Agent", "Agent"}, {"X-App-Name", "Shop"}}, "Shop"},
        {std::nullopt, {{"user-agent", "Agent"}, {"App-Name", ""}}, ""},
        {std::nullopt, {{"User-Agent", "Agent"}, {"x-client-name", "Client"}}, "Client"},
        {std::nullopt, {{"X-App-Name", "Shop"}}, "Unknown"},
        {std::nullopt, {{"User-Agent", "  "}}, "Unknown"},
    };
    for (const auto& c : cases) {
        TrafficEntry entry;
        entry.appName = c.appName;
        entry.request.headers = c.headers;
        EXPECT_EQ(entry.clientName(), c.expected) << c.appName.value_or("<none>").toStdString();
    }
}
