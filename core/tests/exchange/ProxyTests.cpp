// End-to-end through a real engine: plain HTTP forwarding, capture, keep-alive, bad input, throttling.
#include "EngineTestFixture.h"
#include "PushReader.h"
#include "pipeline/RawConnection.h"

#include <future>

using namespace ostrevo::test;
namespace core = ostrevo::core;
using nlohmann::json;

namespace {

struct BodyCase {
    const char* name;
    std::string path;
    // The body the client must receive; made when the case runs, as the large ones take long to make.
    std::string (*expected)();
};

void PrintTo(const BodyCase& c, std::ostream* os) {
    *os << c.name;
}

class BodyFidelity : public EngineTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(BodyFidelity, ClientGetsOriginBytesAndEntryHoldsThem) {
    OriginServer origin;
    const auto& c = GetParam();
    const std::string expected = c.expected();
    ProxyClient client(engine->port());
    const auto result = client.request("GET", origin.base() + c.path);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.status, 200);
    EXPECT_TRUE(result.body == expected)
        << "body differs: " << result.body.size() << " vs " << expected.size();

    const auto entry = waitForEntry(c.path);
    ASSERT_FALSE(entry.is_null());
    EXPECT_EQ(validateEntry(entry), "");
    EXPECT_EQ(entry["request"]["body"], json::array());
    EXPECT_EQ(entry["response"]["body"], json::array()) << "snapshots carry no bodies";
    const auto full = fullEntry(entry);
    EXPECT_EQ(validateEntry(full), "");
    // Captured bodies have chunking removed but keep their content coding.
    const std::string captured = bodyOf(full["response"]);
    if (c.path == "/gzip")
        EXPECT_EQ(captured, gzipCompress(R"({"greeting":"hello","items":[1,2,3]})"));
    else
        EXPECT_TRUE(captured == expected.substr(0, 16u * 1024 * 1024)) << "at most 16 MiB is kept";
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, BodyFidelity,
    ::testing::Values(
        BodyCase{"plain", "/hello", [] { return std::string("hello world"); }},
        BodyCase{"chunked", "/chunked", [] { return std::string("chunk-one;chunk-two;chunk-three"); }},
        BodyCase{"gzip", "/gzip", [] { return gzipCompress(R"({"greeting":"hello","items":[1,2,3]})"); }},
        BodyCase{"tenMegabytes", "/bytes/10485760", [] { return deterministicBytes(10485760); }},
        // Past the buffering limit the body is streamed; the entry keeps the first 16 MiB.
        BodyCase{"streamed", "/bytes/20000000", [] { return deterministicBytes(20000000); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, StreamedBodyKeepsOnlyTheCaptureLimit) {
    OriginServer origin;
    ProxyClient client(engine->port());
    const auto result = client.request("GET", origin.base() + "/bytes/20000000");
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(result.body.size(), 20000000u);
    const auto full = fullEntry(waitForEntry("/bytes/20000000"));
    EXPECT_EQ(full["response"]["body"].size(), 16u * 1024 * 1024);
}

// A body cut at the capture limit says so in its entry, with the size it had in full; a whole one says
// nothing, however close to the limit.
TEST_F(EngineTest, BodiesCutAtTheCaptureLimitSayHowLargeTheyWere) {
    struct CutCase {
        const char* what;
        std::string method;
        std::string path;
        std::size_t requestBytes;
        std::optional<std::uint64_t> requestSize; // expected in the entry
        std::optional<std::uint64_t> responseSize;
    };
    constexpr std::uint64_t kLimit = 16u * 1024 * 1024;
    const CutCase cases[] = {
        {"response past the limit", "GET", "/bytes/20000000", 0, std::nullopt, 20000000},
        {"both ways past the limit", "POST", "/echo?big", kLimit + 5, kLimit + 5, kLimit + 5},
        {"exactly the limit", "GET", "/bytes/16777216", 0, std::nullopt, std::nullopt},
        {"small", "POST", "/echo?small", 10, std::nullopt, std::nullopt},
    };
    OriginServer origin;
    ProxyClient client(engine->port());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result =
            client.request(c.method, origin.base() + c.path, deterministicBytes(c.requestBytes));
        ASSERT_TRUE(result.ok) << result.error;
        const auto entry = waitForEntry(c.path);
        ASSERT_FALSE(entry.is_null());
        EXPECT_EQ(validateEntry(entry), "");
        for (const auto& [side, size] : {std::pair{std::string("request"), c.requestSize},
                                         std::pair{std::string("response"), c.responseSize}}) {
            EXPECT_EQ(entry.contains(side + "_body_truncated"), size.has_value())
                << side << ": " << entry.dump();
            if (size) {
                EXPECT_EQ(entry.value(side + "_body_truncated", false), true) << side;
                EXPECT_EQ(entry.value(side + "_body_size", std::uint64_t{0}), *size) << side;
            } else {
                EXPECT_FALSE(entry.contains(side + "_body_size")) << side;
            }
        }
    }
}

TEST_F(EngineTest, EntryRecordsTheExchangeAsTheAppReadsIt) {
    OriginServer origin;
    ProxyClient client(engine->port());
    const auto result = client.request("POST", origin.base() + "/echo?x=1", "payload-bytes",
                                       {{"Content-Type", "application/json"}, {"X-Repeat", "a"}});
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.body, "payload-bytes");

    const auto entry = waitForEntry("/echo?x=1");
    EXPECT_EQ(entry["id"].get<std::string>().substr(0, 1), "e");
    EXPECT_EQ(entry["host"], "127.0.0.1");
    EXPECT_EQ(entry["scheme"], "http");
    EXPECT_EQ(entry["request"]["method"], "POST");
    EXPECT_EQ(entry["request"]["url"], origin.base() + "/echo?x=1");
    EXPECT_EQ(entry["request"]["path"], "/echo?x=1");
    EXPECT_EQ(entry["request"]["version"], "HTTP/1.1");
    EXPECT_EQ(entry["request"]["headers"]["Content-Type"], "application/json");
    EXPECT_EQ(entry["response"]["status_code"], 200);
    EXPECT_EQ(entry["response"]["status_text"], "OK");
    EXPECT_GE(entry["response"]["timestamp"].get<std::uint64_t>(),
              entry["request"]["timestamp"].get<std::uint64_t>());
    EXPECT_TRUE(entry.contains("duration_ms"));
    EXPECT_FALSE(entry.contains("map_local"));
    EXPECT_FALSE(entry.contains("is_websocket"));
    EXPECT_EQ(bodyOf(fullEntry(entry)["request"]), "payload-bytes");
    const auto named = waitForEntry("/echo?x=1", [](const json& e) { return e.contains("app_name"); });
    EXPECT_EQ(named["app_name"], "ostrevo_engine_tests") << "the client here is this test process";
    EXPECT_FALSE(engine->entryJson("e999999").has_value());
}

TEST_F(EngineTest, HopByHopHeadersStayWithTheProxyAndEncodingsAreReduced) {
    OriginServer origin;
    ProxyClient client(engine->port());
    const auto result = client.request("GET", origin.base() + "/head", {},
                                       {{"Proxy-Connection", "keep-alive"},
                                        {"Connection", "keep-alive, X-Secret"},
                                        {"X-Secret", "1"},
                                        {"Accept-Encoding", "gzip, zstd, br"}});
    ASSERT_TRUE(result.ok);
    const std::string head = result.body;
    EXPECT_EQ(head.rfind("GET /head HTTP/1.1", 0), 0u) << head; // origin-form upstream
    EXPECT_EQ(head.find("Proxy-Connection"), std::string::npos);
    EXPECT_EQ(head.find("X-Secret"), std::string::npos);
    EXPECT_NE(head.find("Accept-Encoding: gzip, br"), std::string::npos) << head;
}

TEST_F(EngineTest, KeepAliveServesSeveralRequestsOnOneConnectionEachWay) {
    OriginServer origin;
    ProxyClient client(engine->port());
    for (int i = 0; i < 5; ++i) {
        const auto result = client.request("GET", origin.base() + "/hello");
        ASSERT_TRUE(result.ok) << "request " << i << ": " << result.error;
        EXPECT_EQ(result.body, "hello world");
    }
    EXPECT_EQ(origin.connectionsAccepted(), 1) << "the upstream connection is reused";
    const auto list = waitForSnapshot([this] { return engine->filteredTraffic(); },
                                      [](const json& l) { return l.size() == 5; });
    EXPECT_EQ(list.size(), 5u);
}

TEST_F(EngineTest, TrafficCallbackDeliversTheFinalStateInATrailingPush) {
    static std::mutex mutex;
    static json list = json::array();
    static std::uint64_t seq = 0;
    static std::condition_variable cv;
    engine->setTrafficCallback([](const std::uint8_t* bytes, std::size_t length) {
        std::lock_guard lock(mutex);
        applyPush(list, seq, std::string_view(reinterpret_cast<const char*>(bytes), length));
        cv.notify_all();
    });
    OriginServer origin;
    ProxyClient client(engine->port());
    ASSERT_TRUE(client.request("GET", origin.base() + "/hello").ok);
    std::unique_lock lock(mutex);
    const bool arrived = cv.wait_for(lock, std::chrono::seconds(30), [] {
        return list.size() == 1 && list[0].contains("duration_ms");
    });
    EXPECT_TRUE(arrived) << list.dump();
    lock.unlock();
    engine->setTrafficCallback(nullptr);
}

// What the listener is shown of one exchange, push by push, until its response: a quick exchange comes in
// one push with its response, a slow one shows its request first.
struct PushedExchangeCase {
    const char* name;
    const char* path;
    bool requestShownFirst;
};

void PrintTo(const PushedExchangeCase& c, std::ostream* os) {
    *os << c.name;
}

class PushedExchange : public EngineTest, public ::testing::WithParamInterface<PushedExchangeCase> {
protected:
    static inline std::mutex mutex;
    static inline std::condition_variable cv;
    static inline json list;
    static inline std::uint64_t seq = 0;
    static inline std::vector<std::string> shown; // per push naming it: "request", "response" or "named"
    static inline std::string path;
};

TEST_P(PushedExchange, IsShownAsItsPushesCarryIt) {
    const auto& c = GetParam();
    {
        std::lock_guard lock(mutex);
        list = json::array();
        seq = 0;
        shown.clear();
        path = c.path;
    }
    engine->setTrafficCallback([](const std::uint8_t* bytes, std::size_t length) {
        const std::string_view payload(reinterpret_cast<const char*>(bytes), length);
        std::lock_guard lock(mutex);
        applyPush(list, seq, payload);
        if (payload.find(path) != std::string_view::npos)
            for (const auto& e : list)
                if (e["request"]["url"].get<std::string>().ends_with(path))
                    shown.push_back(!e.contains("duration_ms") ? "request"
                                    : e.contains("app_name")   ? "named"
                                                               : "response");
        cv.notify_all();
    });
    {
        // The listener's first push (the whole list, empty) is made at once: the exchange comes after it.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [] { return seq >= 1; }));
    }
    OriginServer origin;
    ProxyClient client(engine->port());
    ASSERT_TRUE(client.request("GET", origin.base() + c.path).ok);
    std::unique_lock lock(mutex);
    // The client's name is looked up meanwhile; it reaches the list in the end, whichever push brings it.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [] {
        return !shown.empty() && shown.back() == "named";
    })) << list.dump();
    std::vector<std::string> untilAnswered;
    for (const auto& state : shown) {
        untilAnswered.push_back(state == "request" ? "request" : "answered");
        if (state != "request")
            break;
    }
    const std::vector<std::string> expected = c.requestShownFirst
                                                  ? std::vector<std::string>{"request", "answered"}
                                                  : std::vector<std::string>{"answered"};
    EXPECT_EQ(untilAnswered, expected);
    lock.unlock();
    engine->setTrafficCallback(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Pushes, PushedExchange,
                         ::testing::Values(PushedExchangeCase{"QuickInOnePush", "/hello", false},
                                           PushedExchangeCase{"SlowRequestFirst", "/delay", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, ClearEmptiesTheStoreAndNeverReusesIds) {
    OriginServer origin;
    ProxyClient client(engine->port());
    ASSERT_TRUE(client.request("GET", origin.base() + "/hello").ok);
    const auto first = waitForEntry("/hello");
    EXPECT_EQ(engine->clearTraffic(), OSTREVO_OK);
    EXPECT_EQ(engine->filteredTraffic(), "[]");
    EXPECT_FALSE(engine->entryJson(first["id"].get<std::string>()).has_value());
    ASSERT_TRUE(client.request("GET", origin.base() + "/hello").ok);
    const auto second = waitForEntry("/hello");
    EXPECT_NE(first["id"], second["id"]);
}

// Every bad input ends its own connection with the answer it deserves while another client carries on.
struct BadInputCase {
    const char* name;
    std::string bytes;
    std::string expectedStatusLine;
    // The whole body the client reads, when it is the engine's own text.
    std::string expectedBody = {};
};

void PrintTo(const BadInputCase& c, std::ostream* os) {
    *os << c.name;
}

class BadClientInput : public EngineTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(BadClientInput, AnswersAndClosesWithoutAnEntry) {
    OriginServer origin;
    ProxyClient good(engine->port());
    ASSERT_TRUE(good.request("GET", origin.base() + "/hello").ok);

    ProxyClient bad(engine->port());
    const std::string answer = bad.rawExchange(GetParam().bytes);
    EXPECT_EQ(answer.rfind(GetParam().expectedStatusLine, 0), 0u) << answer.substr(0, 200);
    if (!GetParam().expectedBody.empty()) {
        const auto end = answer.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos) << answer;
        EXPECT_EQ(answer.substr(end + 4), GetParam().expectedBody) << "nothing follows the answer";
    }

    const auto again = good.request("GET", origin.base() + "/hello");
    EXPECT_TRUE(again.ok && again.body == "hello world");
    const auto list = waitForSnapshot([this] { return engine->filteredTraffic(); },
                                      [](const json& l) { return l.size() >= 2; });
    EXPECT_EQ(list.size(), 2u) << "malformed requests are not recorded";
}

INSTANTIATE_TEST_SUITE_P(
    Requests, BadClientInput,
    ::testing::Values(BadInputCase{"malformed", "GARBAGE\x01\x02 nonsense\r\n\r\n", "HTTP/1.1 400 ",
                                   "Quenloft: malformed request"},
                      BadInputCase{"tlsGarbageOnPlainPort",
                                   std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11),
                                   "HTTP/1.1 400 "},
                      BadInputCase{"originFormWithoutHost", "GET /hello HTTP/1.1\r\n\r\n", "HTTP/1.1 400 ",
                                   "Quenloft: request has no usable host"},
                      BadInputCase{"oversizedHead",
                                   "GET http://127.0.0.1:1/ HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " +
                                       std::string(70000, 'a') + "\r\n\r\n",
                                   "HTTP/1.1 431 ", "Quenloft: request head exceeds 65536 bytes"},
                      BadInputCase{"unknownTransferCoding",
                                   "POST http://127.0.0.1:1/ HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                   "Transfer-Encoding: zstd, chunked\r\n\r\n0\r\n\r\n",
                                   "HTTP/1.1 501 ", "Quenloft: unsupported transfer coding"}),
    [](const auto& info) { return std::string(info.param.name); });

// A client still sending when the engine answers and ends the connection (an upload refused, an over-long
// head) sends on to its end and then reads the answer: the connection is not reset under it.
TEST_F(EngineTest, AClientStillSendingWhenRefusedReadsTheAnswer) {
    // Far more than the two sockets' buffers hold: the client is still sending when the answer is written.
    const std::string lots(4 << 20, 'a');
    const struct {
        const char* name;
        std::string bytes;
        std::string statusLine;
    } cases[] = {
        {"an over-long head",
         "GET http://127.0.0.1:1/ HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + lots + "\r\n\r\n", "HTTP/1.1 431 "},
        {"an upload refused",
         "POST http://127.0.0.1:1/up HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.2\r\nContent-Length: " +
             std::to_string(lots.size()) + "\r\n\r\n" + lots,
         "HTTP/1.1 400 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyClient client(engine->port());
        EXPECT_TRUE(client.sendRaw(c.bytes)) << "the connection was reset while the client sent";
        const std::string answer = client.rawExchange("");
        EXPECT_EQ(answer.rfind(c.statusLine, 0), 0u) << answer.substr(0, 200);
    }
}

// A connection's read buffer is kept for later connections on its I/O thread: bytes one left unread when it
// closed never reach another as a request of its own.
TEST_F(EngineTest, BytesAClosedConnectionLeftUnreadNeverReachALaterOne) {
    OriginServer origin;
    const std::string host = "Host: 127.0.0.1:" + std::to_string(origin.port()) + "\r\n";
    ProxyClient first(engine->port());
    const std::string answer = first.rawExchange("GET " + origin.base() + "/hello HTTP/1.1\r\n" + host +
                                                 "Connection: close\r\n\r\nGET " + origin.base() +
                                                 "/status/418 HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
    EXPECT_EQ(answer.find("418"), std::string::npos) << answer;
    // Enough connections that some land on the first one's thread.
    for (int i = 0; i < 32; ++i) {
        ProxyClient later(engine->port());
        const std::string path = "/head?n=" + std::to_string(i);
        const std::string got = later.rawExchange("GET " + origin.base() + path + " HTTP/1.1\r\n" + host +
                                                  "Connection: close\r\n\r\n");
        EXPECT_EQ(got.rfind("HTTP/1.1 200 ", 0), 0u) << got.substr(0, 200);
        EXPECT_NE(got.find("GET " + path + " HTTP/1.1\r\n"), std::string::npos) << got;
    }
}

// Credentials in an absolute-form URL go neither to the origin nor into the entry: its URL is the one sent.
TEST_F(EngineTest, CredentialsInAnAbsoluteUrlAreNeitherSentNorRecorded) {
    OriginServer origin;
    const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
    ProxyClient client(engine->port());
    const std::string answer =
        client.rawExchange("GET http://user:secret@" + authority +
                           "/head?q=1 HTTP/1.1\r\nHost: " + authority + "\r\nConnection: close\r\n\r\n");
    ASSERT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
    EXPECT_EQ(answer.find("secret"), std::string::npos) << "the origin saw: " << answer;
    const auto entry = waitForEntry("/head?q=1");
    ASSERT_FALSE(entry.is_null());
    EXPECT_EQ(entry["request"]["url"], "http://" + authority + "/head?q=1");
    EXPECT_EQ(entry["request"]["path"], "/head?q=1");
    EXPECT_EQ(entry["host"], "127.0.0.1");
    EXPECT_EQ(entry.dump().find("secret"), std::string::npos) << entry.dump();
}

TEST_F(EngineTest, RequestAddressedToTheProxyItselfIsRefused) {
    ProxyClient client(engine->port());
    const auto result = client.request("GET", "http://127.0.0.1:" + std::to_string(engine->port()) + "/loop");
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.status, 400);
    EXPECT_EQ(result.body, "Quenloft: this request is addressed to the proxy itself");
    EXPECT_EQ(engine->filteredTraffic(), "[]");
}

struct BadOriginCase {
    const char* name;
    std::string path;
    int status;
    bool wholeBody = false; // a response hook makes the engine read the body before answering
};

char* unchangedResponse(const char*, const char*) {
    return nullptr;
}

void PrintTo(const BadOriginCase& c, std::ostream* os) {
    *os << c.name;
}

class BadOrigin : public EngineTest, public ::testing::WithParamInterface<BadOriginCase> {};

TEST_P(BadOrigin, FailureIsAnsweredAndRecordedOnTheEntry) {
    if (GetParam().wholeBody)
        engine->setScriptResponseHook(unchangedResponse);
    OriginServer origin;
    ProxyClient client(engine->port());
    const auto result = client.request("GET", origin.base() + GetParam().path);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(result.body.rfind("Quenloft: ", 0), 0u) << result.body;
    const auto entry = waitForEntry(GetParam().path);
    EXPECT_EQ(validateEntry(entry), "");
    EXPECT_EQ(entry["response"]["status_code"], GetParam().status);
    EXPECT_EQ(bodyOf(fullEntry(entry)["response"]), result.body);

    ProxyClient other(engine->port());
    EXPECT_EQ(other.request("GET", origin.base() + "/hello").body, "hello world");
}

INSTANTIATE_TEST_SUITE_P(Origins, BadOrigin,
                         ::testing::Values(BadOriginCase{"garbage", "/garbage", 502},
                                           BadOriginCase{"closesMidBody", "/cut", 502, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, UnreachableOriginGets502) {
    // A port that was free a moment ago: nothing listens there.
    std::uint16_t freePort;
    {
        OriginServer temp;
        freePort = temp.port();
    }
    ProxyClient client(engine->port());
    const auto result = client.request("GET", "http://127.0.0.1:" + std::to_string(freePort) + "/x");
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.status, 502);
    const auto entry = waitForEntry("/x");
    EXPECT_EQ(entry["response"]["status_code"], 502);
}

TEST_F(EngineTest, TwoHundredConcurrentConnections) {
    OriginServer origin;
    constexpr int kClients = 200;
    std::vector<std::future<bool>> results;
    for (int i = 0; i < kClients; ++i)
        results.push_back(std::async(std::launch::async, [&, i] {
            ProxyClient client(engine->port());
            const auto r = client.request("GET", origin.base() + "/bytes/" + std::to_string(1000 + i));
            return r.ok && r.body == deterministicBytes(static_cast<std::size_t>(1000 + i));
        }));
    int good = 0;
    for (auto& r : results)
        good += r.get() ? 1 : 0;
    EXPECT_EQ(good, kClients);
    const auto list =
        waitForSnapshot([this] { return engine->filteredTraffic(); },
                        [](const json& l) {
                            return l.size() == kClients && std::all_of(l.begin(), l.end(), [](const json& e) {
                                       return e.contains("duration_ms");
                                   });
                        });
    EXPECT_EQ(list.size(), static_cast<std::size_t>(kClients));
    // Oldest first.
    for (std::size_t i = 1; i < list.size(); ++i)
        EXPECT_LE(list[i - 1]["request"]["timestamp"].get<std::uint64_t>(),
                  list[i]["request"]["timestamp"].get<std::uint64_t>());
}

TEST_F(EngineTest, FullPacketLossDropsTheRequestAndRecordsIt) {
    OriginServer origin;
    engine->setPacketLossPercent(250);
    EXPECT_EQ(engine->packetLossPercent(), 100u);
    ProxyClient client(engine->port());
    EXPECT_TRUE(client.sendRaw("GET " + origin.base() + "/hello HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_TRUE(client.closedByPeer());
    const auto entry = waitForEntry("/hello");
    EXPECT_EQ(entry["response"]["status_code"], 0);
    EXPECT_EQ(entry["response"]["status_text"], "Dropped (simulated packet loss)");
    EXPECT_EQ(validateEntry(entry), "");
    EXPECT_TRUE(origin.requests().empty());
}

TEST_F(EngineTest, LatencyDelaysEveryForwardedRequest) {
    OriginServer origin;
    engine->setNetworkLatencyMs(300);
    ProxyClient client(engine->port());
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.request("GET", origin.base() + "/hello").ok);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(300));
    engine->setNetworkLatencyMs(999999);
    EXPECT_EQ(engine->networkLatencyMs(), 60000u);
}

// While the origin is still answering, the engine watches the client: a request the client sends meanwhile
// is served next, in order, and a client that hangs up ends its exchange at once.
TEST_F(EngineTest, NextRequestSentWhileTheOriginIsStillAnsweringIsServedAfterIt) {
    OriginServer origin;
    const std::string host = "Host: 127.0.0.1:" + std::to_string(origin.port()) + "\r\n\r\n";
    RawConnection conn(engine->port());
    ASSERT_TRUE(conn.send("GET " + origin.base() + "/delay HTTP/1.1\r\n" + host));
    waitForEntry("/delay", [](const json& e) { return !e.contains("response"); });
    ASSERT_TRUE(conn.send("GET " + origin.base() + "/hello HTTP/1.1\r\n" + host));
    EXPECT_EQ(conn.response().body(), "delayed");
    EXPECT_EQ(conn.response().body(), "hello world");
    EXPECT_FALSE(conn.error()) << conn.error().message();
}

TEST_F(EngineTest, ClientHangingUpWhileTheOriginIsSlowEndsTheExchange) {
    OriginServer origin;
    auto client = std::make_unique<ProxyClient>(engine->port());
    ASSERT_TRUE(client->sendRaw("GET " + origin.base() + "/slow HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // Once the origin has the request, the engine is waiting on it: a client's end that came earlier, with
    // the request, would be only a half-close.
    ASSERT_TRUE(waitUntil([&] {
        const auto requests = origin.requests();
        return !requests.empty() && requests.back().target == "/slow";
    }));
    client.reset();
    const auto entry = waitForEntry("/slow", [](const json& e) { return e.contains("response"); });
    EXPECT_EQ(entry["response"]["status_code"], 0);
    EXPECT_EQ(entry["response"]["status_text"], "Client closed the connection");
}

TEST_F(EngineTest, StopRecordsInFlightExchangesAndFreesThePort) {
    OriginServer origin;
    auto pending = std::async(std::launch::async, [&] {
        ProxyClient client(engine->port());
        return client.request("GET", origin.base() + "/slow");
    });
    const auto pendingEntry = waitForEntry("/slow", [](const json&) { return true; });
    EXPECT_EQ(validateEntry(pendingEntry), "");
    EXPECT_FALSE(pendingEntry.contains("response")) << "pending entries leave the key out";
    EXPECT_EQ(engine->stop(), OSTREVO_OK);
    const auto result = pending.get();
    EXPECT_FALSE(result.ok);
    const auto entry = waitForEntry("/slow");
    EXPECT_EQ(entry["response"]["status_code"], 0);
    EXPECT_EQ(entry["response"]["status_text"], "Proxy stopped");
    EXPECT_EQ(validateEntry(entry), "");

    EXPECT_EQ(engine->start(), OSTREVO_OK);
    EXPECT_FALSE(engine->startError().has_value());
    ProxyClient client(engine->port());
    EXPECT_EQ(client.request("GET", origin.base() + "/hello").body, "hello world");
    EXPECT_EQ(snapshot().size(), 2u) << "traffic survives stop and start";
}

TEST_F(EngineTest, StartOnAPortInUseReportsWhy) {
    core::EngineConfig config;
    config.bindAddress = "127.0.0.1";
    config.portOverride = engine->port();
    config.dataDir = dir / "second";
    core::Engine second(config);
    ASSERT_EQ(second.start(), OSTREVO_ERR_NOT_INITIALIZED);
    second.init(9090);
    EXPECT_EQ(second.start(), OSTREVO_OK);
    EXPECT_EQ(second.startError().value_or(""),
              "Could not listen on port " + std::to_string(engine->port()) + ": Address already in use");
}

TEST_F(EngineTest, WebSocketUpgradePassesThrough) {
    OriginServer origin;
    ProxyClient client(engine->port());
    ASSERT_TRUE(
        client.sendRaw("GET " + origin.base() +
                       "/ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                       "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n"));
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
        auto piece = client.readSome();
        ASSERT_FALSE(piece.empty());
        head += piece;
    }
    EXPECT_EQ(head.rfind("HTTP/1.1 101 ", 0), 0u) << head;
    ASSERT_TRUE(client.sendRaw("frame-bytes"));
    std::string echoed;
    while (echoed.size() < 11) {
        auto piece = client.readSome();
        ASSERT_FALSE(piece.empty());
        echoed += piece;
    }
    EXPECT_EQ(echoed, "frame-bytes");
    const auto seen = origin.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].head.find("permessage-deflate"), std::string::npos);
    const auto entry = waitForEntry("/ws", [](const json& e) { return e.contains("is_websocket"); });
    EXPECT_EQ(entry["is_websocket"], true);
    EXPECT_EQ(entry["response"]["status_code"], 101);
}

TEST_F(EngineTest, CurlThroughTheProxyGetsThePageUnchanged) {
    if (!curlAvailable())
        GTEST_SKIP() << "curl not installed";
    OriginServer origin;
    int code = -1;
    const auto body =
        runCurl({"-sS", "--max-time", "60", "--proxy", "http://127.0.0.1:" + std::to_string(engine->port()),
                 origin.base() + "/bytes/300000"},
                &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(body == deterministicBytes(300000));
    const auto gz = runCurl({"-sS", "--compressed", "--proxy",
                             "http://127.0.0.1:" + std::to_string(engine->port()), origin.base() + "/gzip"},
                            &code);
    EXPECT_EQ(gz, R"({"greeting":"hello","items":[1,2,3]})");
    // curl may exit before its process is looked up; when it was found, it is named.
    const auto entry = waitForEntry("/gzip");
    if (entry.contains("app_name"))
        EXPECT_EQ(entry["app_name"], "curl");
}

} // namespace
