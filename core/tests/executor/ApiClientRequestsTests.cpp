// The API client's grouping and request builder, through the C functions the application calls.
#include "ostrevo_core.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

using nlohmann::json;

namespace {

std::optional<std::string> take(char* text) {
    if (!text)
        return std::nullopt;
    std::string out(text);
    ostrevo_free_string(text);
    return out;
}

json draft(const std::string& name, const std::string& folder, const std::string& url = "https://a.test/x",
           const std::string& method = "GET") {
    return json{{"id", "6F1C2C0E-8E43-4E5B-9E0B-3C1C1E1B1A10"},
                {"name", name},
                {"method", method},
                {"url", url},
                {"folderHost", folder},
                {"query", json::array()},
                {"headers", json::array()},
                {"body", ""},
                {"bodyType", "JSON"},
                {"updatedAt", 12.5},
                {"futureKey", {{"nested", 1}}}};
}

json group(const json& drafts, const std::string& search = "") {
    const auto reply = take(ostrevo_postman_group_drafts(drafts.dump().c_str(), search.c_str()));
    EXPECT_TRUE(reply.has_value());
    return reply ? json::parse(*reply) : json();
}

std::vector<std::string> hosts(const json& groups) {
    std::vector<std::string> out;
    for (const auto& g : groups)
        out.push_back(g["host"]);
    return out;
}

TEST(ApiClientGrouping, GroupsByTrimmedLowerCasedFolderSortedIgnoringCase) {
    const json drafts = json::array({draft("a", " beta "), draft("b", "Alpha"), draft("c", "BETA"),
                                     draft("d", "alpha"), draft("e", "gamma")});
    const json groups = group(drafts);
    EXPECT_EQ(hosts(groups), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    ASSERT_EQ(groups[0]["items"].size(), 2u);
    EXPECT_EQ(groups[0]["items"][0]["name"], "b");
    EXPECT_EQ(groups[0]["items"][1]["name"], "d");
    EXPECT_EQ(groups[1]["items"][1]["name"], "c");
}

TEST(ApiClientGrouping, ItemsAreCopiedVerbatimWithUnknownKeysAndFractions) {
    const json drafts = json::array({draft("a", "f")});
    const json groups = group(drafts);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]["items"][0], drafts[0]);
    EXPECT_TRUE(groups[0]["items"][0]["updatedAt"].is_number_float());
    EXPECT_EQ(groups[0]["items"][0]["updatedAt"].get<double>(), 12.5);
}

TEST(ApiClientGrouping, SearchMatchesNameMethodUrlOrFolderIgnoringCase) {
    const json drafts = json::array({draft("List Users", "api", "https://a.test/users"),
                                     draft("Create", "api", "https://a.test/orders", "POST"),
                                     draft("Other", "Payments", "https://b.test/x")});
    struct Case {
        std::string search;
        std::vector<std::string> names;
    } cases[] = {{"  ", {"List Users", "Create", "Other"}},
                 {"USERS", {"List Users"}},
                 {"post", {"Create"}},
                 {"b.TEST", {"Other"}},
                 {"payMENTS", {"Other"}},
                 {"nothing", {}}};
    for (const auto& c : cases) {
        std::vector<std::string> names;
        for (const auto& g : group(drafts, c.search))
            for (const auto& item : g["items"])
                names.push_back(item["name"]);
        EXPECT_EQ(names, c.names) << "search '" << c.search << "'";
    }
}

TEST(ApiClientGrouping, LetterCaseBeyondAsciiIsIgnoredToo) {
    const json drafts = json::array({draft("źródło", "Ärzte"), draft("x", "ärzte"), draft("ΑΒΓ", "Ωmega")});
    const json groups = group(drafts);
    EXPECT_EQ(hosts(groups), (std::vector<std::string>{"Ärzte", "Ωmega"}));
    EXPECT_EQ(groups[0]["items"].size(), 2u);
    std::vector<std::string> names;
    for (const char* search : {"ŹRÓDŁO", "αβγ", "ÄRZTE"})
        for (const auto& g : group(drafts, search))
            for (const auto& item : g["items"])
                names.push_back(std::string(search) + ":" + item["name"].get<std::string>());
    EXPECT_EQ(names, (std::vector<std::string>{"ŹRÓDŁO:źródło", "αβγ:ΑΒΓ", "ÄRZTE:źródło", "ÄRZTE:x"}));
}

TEST(ApiClientGrouping, EmptyInputGivesEmptyArrayAndUnreadableGivesNull) {
    EXPECT_EQ(take(ostrevo_postman_group_drafts("[]", "")), std::optional<std::string>("[]"));
    EXPECT_EQ(take(ostrevo_postman_group_drafts("{not json", "")), std::nullopt);
    EXPECT_EQ(take(ostrevo_postman_group_drafts("{}", "")), std::nullopt);
    EXPECT_EQ(take(ostrevo_postman_group_drafts("[1]", "")), std::nullopt);
    EXPECT_EQ(take(ostrevo_postman_group_drafts(nullptr, "")), std::nullopt);
}

json row(const std::string& key, const std::string& value, bool enabled = true) {
    return json{{"id", "6F1C2C0E-8E43-4E5B-9E0B-3C1C1E1B1A10"},
                {"key", key},
                {"value", value},
                {"isEnabled", enabled}};
}

json build(const json& payload) {
    const auto reply = take(ostrevo_postman_build_request(payload.dump().c_str()));
    EXPECT_TRUE(reply.has_value());
    return reply ? json::parse(*reply) : json();
}

json payload(const std::string& url, json query = json::array(), json headers = json::array(),
             const std::string& body = "", const std::string& bodyType = "JSON",
             const std::string& method = "get") {
    return json{{"method", method},   {"url", url},   {"query", query},
                {"headers", headers}, {"body", body}, {"bodyType", bodyType}};
}

std::string bodyText(const json& request) {
    std::string out;
    for (const auto& b : request["body"])
        out += static_cast<char>(b.get<int>());
    return out;
}

TEST(ApiClientBuilder, UrlGuardRefusesAnythingButAbsoluteHttp) {
    struct Case {
        std::string url;
        std::string error;
    } cases[] = {{"", "Invalid URL: (empty)"},
                 {"   ", "Invalid URL: (empty)"},
                 {"/x", "Invalid URL: /x"},
                 {"-Kcurlrc", "Invalid URL: -Kcurlrc"},
                 {"file:///etc/passwd", "Invalid URL: file:///etc/passwd"},
                 {"http://a b", "Invalid URL: http://a b"},
                 {"https://", "Invalid URL: https://"},
                 {"ftp://host/x", "Invalid URL: ftp://host/x"},
                 {"http://host:80x/", "Invalid URL: http://host:80x/"},
                 {"{{base_url}}/x", "Invalid URL: {{base_url}}/x"}};
    for (const auto& c : cases) {
        const json reply = build(payload(c.url));
        EXPECT_EQ(reply.value("error", std::string("<none>")), c.error) << c.url;
        EXPECT_FALSE(reply.contains("method")) << c.url;
    }
    const json ok = build(payload(" HTTPS://api.test:8443/p "));
    EXPECT_EQ(ok["url"], "HTTPS://api.test:8443/p");
    EXPECT_EQ(ok["method"], "GET");
    EXPECT_EQ(ok["path"], "/p");
    EXPECT_EQ(ok["version"], "HTTP/1.1");
    EXPECT_FALSE(ok.contains("error"));
}

TEST(ApiClientBuilder, MethodIsTrimmedUpperCasedAndMustBeAToken) {
    EXPECT_EQ(build(payload("http://a.test/", json::array(), json::array(), "", "JSON", " patch "))["method"],
              "PATCH");
    EXPECT_EQ(build(payload("http://a.test/", json::array(), json::array(), "", "JSON", ""))["method"],
              "GET");
    EXPECT_EQ(build(payload("http://a.test/", json::array(), json::array(), "", "JSON", "GE T"))["error"],
              "Invalid method: GE T");
}

TEST(ApiClientBuilder, QueryRowsArePercentEncodedAfterTheUrlsOwnQueryBeforeTheFragment) {
    const json query =
        json::array({row("q", "a b&c"), row("{{x}}", "{{y}}"), row("off", "1", false), row("  ", "v")});
    const json reply = build(payload("http://a.test/s?keep=1#frag", query));
    EXPECT_EQ(reply["url"], "http://a.test/s?keep=1&q=a%20b%26c&%7B%7Bx%7D%7D=%7B%7By%7D%7D#frag");
    EXPECT_EQ(reply["path"], "/s?keep=1&q=a%20b%26c&%7B%7Bx%7D%7D=%7B%7By%7D%7D");
    EXPECT_EQ(build(payload("http://a.test", json::array({row("k", "~v")})))["url"], "http://a.test?k=~v");
    EXPECT_EQ(build(payload("http://a.test", json::array({row("k", "~v")})))["path"], "/?k=~v");
}

TEST(ApiClientBuilder, HeadersReplaceByNameButCookiesJoin) {
    const json headers = json::array({row("Accept", "a"), row(" accept ", "b"), row("Cookie", "a=1"),
                                      row("cookie", "b=2"), row("X-Off", "1", false), row("", "x")});
    const json reply = build(payload("http://a.test/", json::array(), headers));
    EXPECT_EQ(reply["headers"], (json{{"accept", "b"}, {"Cookie", "a=1; b=2"}}));
}

TEST(ApiClientBuilder, HeaderNamesAndValuesAreChecked) {
    for (const auto& [key, value, expected] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"X-A", "v\r\nInjected: 1", "Invalid header: X-A"},
             {"X-B", "v\n", "Invalid header: X-B"},
             {"Bad Name", "v", "Invalid header: Bad Name"},
             {"X:Y", "v", "Invalid header: X:Y"}}) {
        EXPECT_EQ(build(payload("http://a.test/", json::array(), json::array({row(key, value)})))["error"],
                  expected);
    }
}

TEST(ApiClientBuilder, BodyAndDefaultContentType) {
    struct Case {
        std::string bodyType;
        std::string body;
        json headers;
        std::optional<std::string> contentType;
    } cases[] = {{"JSON", "{\"a\":1}", json::array(), "application/json"},
                 {"x-www-form-urlencoded", "a=1", json::array(), "application/x-www-form-urlencoded"},
                 {"Raw", "text", json::array(), std::nullopt},
                 {"JSON", "", json::array(), std::nullopt},
                 {"JSON", "{}", json::array({row("Content-Type", "text/plain")}), "text/plain"}};
    for (const auto& c : cases) {
        const json reply =
            build(payload("http://a.test/", json::array(), c.headers, c.body, c.bodyType, "POST"));
        EXPECT_EQ(bodyText(reply), c.body) << c.bodyType;
        std::optional<std::string> contentType;
        for (const auto& [k, v] : reply["headers"].items())
            if (k == "Content-Type")
                contentType = v.get<std::string>();
        EXPECT_EQ(contentType, c.contentType) << c.bodyType << " " << c.body;
        EXPECT_FALSE(reply["headers"].contains("Host"));
        EXPECT_FALSE(reply["headers"].contains("Content-Length"));
    }
}

TEST(ApiClientBuilder, FormDataBecomesMultipartThatParsesBackIntoItsPairs) {
    const json reply = build(payload("http://a.test/", json::array(), json::array(),
                                     "name=Ada&empty=\nflag\r\nx=1=2", "Form Data", "POST"));
    const std::string contentType = reply["headers"]["Content-Type"];
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_EQ(contentType.rfind(prefix, 0), 0u);
    const std::string boundary = contentType.substr(prefix.size());
    ASSERT_EQ(boundary.size(), std::string("----QuenloftFormBoundary").size() + 16);
    ASSERT_EQ(boundary.rfind("----QuenloftFormBoundary", 0), 0u);

    const std::string body = bodyText(reply);
    std::vector<std::pair<std::string, std::string>> pairs;
    const std::string delimiter = "--" + boundary;
    size_t pos = body.find(delimiter);
    ASSERT_EQ(pos, 0u);
    for (int guard = 0; guard < 10; ++guard) {
        pos += delimiter.size();
        if (body.compare(pos, 4, "--\r\n") == 0)
            break;
        ASSERT_EQ(body.compare(pos, 2, "\r\n"), 0);
        const size_t headerEnd = body.find("\r\n\r\n", pos);
        const std::string partHeader = body.substr(pos + 2, headerEnd - pos - 2);
        const auto nameStart = partHeader.find("name=\"") + 6;
        const std::string name = partHeader.substr(nameStart, partHeader.find('"', nameStart) - nameStart);
        const size_t next = body.find("\r\n" + delimiter, headerEnd + 4);
        pairs.emplace_back(name, body.substr(headerEnd + 4, next - headerEnd - 4));
        pos = next + 2;
    }
    EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{
                         {"name", "Ada"}, {"empty", ""}, {"flag", ""}, {"x", "1=2"}}));

    const json given = build(payload("http://a.test/", json::array(),
                                     json::array({row("Content-Type", "multipart/form-data; boundary=b")}),
                                     "raw", "Form Data", "POST"));
    EXPECT_EQ(bodyText(given), "raw");
}

TEST(ApiClientBuilder, UnreadablePayloadIsAnError) {
    EXPECT_TRUE(json::parse(*take(ostrevo_postman_build_request("nope"))).contains("error"));
    EXPECT_TRUE(json::parse(*take(ostrevo_postman_build_request(R"({"url":"http://a"})"))).contains("error"));
    EXPECT_TRUE(json::parse(*take(ostrevo_postman_build_request(nullptr))).contains("error"));
}

} // namespace
