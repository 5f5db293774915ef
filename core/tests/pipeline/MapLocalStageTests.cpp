// Map Local end to end: the answer on the wire, the entry marked, and the origin never contacted.
#include "EngineTestFixture.h"
#include "pipeline/RawConnection.h"

#include <fstream>

using ostrevo::core::rules::RuleSetKind;
using namespace ostrevo::test;
using nlohmann::json;

namespace {

enum class File { None, Binary, Directory, Oversized, Missing };

struct MapLocalCase {
    const char* name;
    json rule;              // over the base rule below
    File file = File::None; // what responseFilePath names
    std::string method = "GET";
    std::string body; // request body
    int status;       // on the wire
    std::string reason;
    std::string contentType; // "" = no Content-Type line
    std::string answer;      // expected body; "{binary}" = the binary file's bytes
    bool mapped = true;      // false: forwarded to the origin
    bool blocked = false;    // a block rule on the same URL too
};

void PrintTo(const MapLocalCase& c, std::ostream* os) {
    *os << c.name;
}

std::string allBytes() {
    std::string out;
    for (int i = 0; i < 256; ++i)
        out += static_cast<char>(i);
    return out + "\r\n\r\nHTTP/1.1 200 OK\r\n";
}

class MapLocalStage : public EngineTest, public ::testing::WithParamInterface<MapLocalCase> {};

TEST_P(MapLocalStage, AnswersLocallyAndMarksTheEntry) {
    const auto& c = GetParam();
    OriginServer origin;
    const std::string url = origin.base() + "/mocked";
    json rule = {{"id", "m1"},
                 {"name", "mock"},
                 {"method", "GET"},
                 {"url", url},
                 {"path", "/mocked"},
                 {"host", "127.0.0.1"},
                 {"matchMode", "exact"},
                 {"statusCode", 200},
                 {"contentType", "text/plain"},
                 {"responseBody", "inline"}};
    rule.update(c.rule);
    const auto binary = dir / "payload.bin";
    { std::ofstream(binary, std::ios::binary) << allBytes(); }
    switch (c.file) {
    case File::None:
        break;
    case File::Binary:
        rule["responseFilePath"] = binary.string();
        break;
    case File::Directory:
        rule["responseFilePath"] = dir.string();
        break;
    case File::Oversized: {
        const auto big = dir / "big.bin";
        std::ofstream(big, std::ios::binary) << "x";
        std::filesystem::resize_file(big, 16 * 1024 * 1024 + 1);
        rule["responseFilePath"] = big.string();
        break;
    }
    case File::Missing:
        rule["responseFilePath"] = (dir / "absent.bin").string();
        break;
    }
    ASSERT_EQ(engine->clearMappings(), OSTREVO_OK);
    ASSERT_EQ(engine->addMapping(rule.dump().c_str()), OSTREVO_OK);
    if (c.blocked)
        ASSERT_EQ(
            engine->setRuleSet(
                RuleSetKind::Block,
                R"([{"id":"b","name":"b","is_enabled":true,"url_pattern":"/mocked","action":{"type":"statusCode","code":99}}])"),
            OSTREVO_OK);

    RawConnection conn(engine->port());
    std::string request = c.method + " " + url +
                          " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(origin.port()) +
                          "\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body;
    ASSERT_TRUE(conn.send(request));
    const auto res = conn.response();
    ASSERT_FALSE(conn.error()) << conn.error().message();
    const std::string expected = c.answer == "{binary}" ? allBytes() : c.answer;
    EXPECT_EQ(res.result_int(), c.status);
    EXPECT_EQ(res.reason(), c.reason);
    EXPECT_EQ(res.body(), expected);
    EXPECT_EQ(res[boost::beast::http::field::content_length], std::to_string(expected.size()));
    EXPECT_EQ(res[boost::beast::http::field::content_type], c.contentType);

    if (c.blocked) {
        EXPECT_TRUE(origin.requests().empty());
        engine->drainNotifications();
        EXPECT_EQ(engine->filteredTraffic(), "[]") << "a blocked request is never recorded";
        return;
    }
    const auto entry = waitForEntry("/mocked");
    ASSERT_FALSE(entry.is_null());
    EXPECT_EQ(validateEntry(entry), "");
    EXPECT_EQ(entry["response"]["status_code"], c.status);
    EXPECT_EQ(entry["response"]["status_text"], c.reason);
    if (c.mapped) {
        EXPECT_TRUE(origin.requests().empty()) << "the origin is never contacted";
        EXPECT_EQ(entry.value("map_local", false), true);
        const auto full = fullEntry(entry);
        EXPECT_EQ(bodyOf(full["response"]), expected);
        EXPECT_EQ(validateEntry(full), "");
    } else {
        EXPECT_EQ(origin.requests().size(), 1u);
        EXPECT_FALSE(entry.contains("map_local"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MapLocalStage,
    ::testing::Values(MapLocalCase{"inlineBody", json::object(), File::None, "GET", "", 200, "OK",
                                   "text/plain", "inline"},
                      MapLocalCase{"binaryFileWithItsStatusAndType",
                                   {{"statusCode", 201}, {"contentType", "image/png"}},
                                   File::Binary,
                                   "GET",
                                   "",
                                   201,
                                   "Created",
                                   "image/png",
                                   "{binary}"},
                      MapLocalCase{"directoryServesTheInlineBody", json::object(), File::Directory, "GET", "",
                                   200, "OK", "text/plain", "inline"},
                      MapLocalCase{"fileOverTheLimitServesTheInlineBody", json::object(), File::Oversized,
                                   "GET", "", 200, "OK", "text/plain", "inline"},
                      MapLocalCase{"missingFileWithoutInlineBodyIsEmpty",
                                   {{"responseBody", nullptr}},
                                   File::Missing,
                                   "GET",
                                   "",
                                   200,
                                   "OK",
                                   "text/plain",
                                   ""},
                      MapLocalCase{"emptyContentTypeIsNotSent",
                                   {{"contentType", ""}},
                                   File::None,
                                   "GET",
                                   "",
                                   200,
                                   "OK",
                                   "",
                                   "inline"},
                      MapLocalCase{"statusOutOfRange",
                                   {{"statusCode", 70000}},
                                   File::None,
                                   "GET",
                                   "",
                                   500,
                                   "Invalid status code 70000 in Map Local rule",
                                   "text/plain",
                                   "inline"},
                      MapLocalCase{"interimStatus",
                                   {{"statusCode", 150}},
                                   File::None,
                                   "GET",
                                   "",
                                   500,
                                   "Invalid status code 150 in Map Local rule",
                                   "text/plain",
                                   "inline"},
                      MapLocalCase{"bodyPatternFound",
                                   {{"method", "post"}, {"bodyPattern", "needle"}},
                                   File::None,
                                   "POST",
                                   "hay needle hay",
                                   200,
                                   "OK",
                                   "text/plain",
                                   "inline"},
                      MapLocalCase{"bodyPatternMissing",
                                   {{"method", "POST"}, {"bodyPattern", "needle"}},
                                   File::None,
                                   "POST",
                                   "hay",
                                   404,
                                   "Not Found",
                                   "",
                                   "no such path",
                                   false},
                      MapLocalCase{"disabledRuleForwards",
                                   {{"isEnabled", false}},
                                   File::None,
                                   "GET",
                                   "",
                                   404,
                                   "Not Found",
                                   "",
                                   "no such path",
                                   false},
                      MapLocalCase{"blockBeatsMapLocal", json::object(), File::None, "GET", "", 403,
                                   "Forbidden", "", "", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, MapLocalAnswersInsideAnInterceptedTunnelToAHostThatDoesNotResolve) {
    ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["nowhere.invalid"]})"), OSTREVO_OK);
    ASSERT_EQ(engine->addMapping(json{{"id", "m"},
                                      {"method", "GET"},
                                      {"url", "https://nowhere.invalid/api"},
                                      {"path", "/api"},
                                      {"host", "nowhere.invalid"},
                                      {"statusCode", 200},
                                      {"contentType", "application/json"},
                                      {"responseBody", R"({"ok":true})"}}
                                     .dump()
                                     .c_str()),
              OSTREVO_OK);
    const auto caPem = engine->caCertificate();
    ASSERT_TRUE(caPem.has_value());
    ProxyClient client(engine->port());
    std::string error;
    ASSERT_TRUE(client.connectTls("nowhere.invalid", 443, *caPem, &error)) << error;
    const auto result = client.requestInTunnel("GET", "/api", "nowhere.invalid");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.headers.at("content-type"), "application/json");
    EXPECT_EQ(result.body, R"({"ok":true})");
    const auto entry = waitForEntry("https://nowhere.invalid/api");
    EXPECT_EQ(entry.value("map_local", false), true);
    EXPECT_EQ(entry["host"], "nowhere.invalid");
    EXPECT_EQ(validateEntry(entry), "");
}

} // namespace
