// Breakpoints end to end: a paused exchange as the app sees it in the active list, and what the origin
// receives and the client gets after execute, abort, the client leaving or the proxy stopping.
#include "EngineTestFixture.h"
#include "pipeline/RawConnection.h"
#include "pipeline/RawHead.h"

#include <boost/asio/ssl.hpp>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>

using ostrevo::core::rules::RuleSetKind;
using namespace ostrevo::test;
using nlohmann::json;

namespace {

// The latest active list the engine delivered.
struct ActiveList {
    std::mutex mutex;
    std::condition_variable changed;
    std::string latest = "[]";
    int deliveries = 0;
};
ActiveList active;

void onActive(const char* text) {
    std::lock_guard lock(active.mutex);
    active.latest = text;
    ++active.deliveries;
    active.changed.notify_all();
}

// Waits until the active list satisfies pred; returns it.
json waitForActive(const std::function<bool(const json&)>& pred) {
    std::unique_lock lock(active.mutex);
    json list;
    active.changed.wait_for(lock, std::chrono::seconds(30), [&] {
        list = json::parse(active.latest);
        return pred(list);
    });
    return list;
}

json waitForPauses(std::size_t count) {
    return waitForActive([&](const json& list) { return list.size() == count; });
}

json bytes(const std::string& text) {
    json out = json::array();
    for (unsigned char c : text)
        out.push_back(static_cast<int>(c));
    return out;
}

json breakRule(const std::string& pattern, bool onRequest, bool onResponse) {
    return {{"id", "b-" + pattern},
            {"name", pattern},
            {"is_enabled", true},
            {"break_on_request", onRequest},
            {"break_on_response", onResponse},
            {"conditions", {{"url_pattern", pattern}}}};
}

class BreakpointStage : public EngineTest {
protected:
    void SetUp() override {
        {
            std::lock_guard lock(active.mutex);
            active.latest = "[]";
        }
        EngineTest::SetUp();
        ASSERT_EQ(engine->setBreakpointRulesPath((dir / "breakpoints.json").c_str()), OSTREVO_OK);
        engine->setActiveBreakpointsCallback(onActive);
    }
    void TearDown() override {
        if (engine)
            engine->setActiveBreakpointsCallback(nullptr);
        EngineTest::TearDown();
    }

    void addRule(const json& rule) { ASSERT_EQ(engine->addBreakpointRule(rule.dump().c_str()), OSTREVO_OK); }

    std::string authorityOf(const OriginServer& origin) const {
        return "127.0.0.1:" + std::to_string(origin.port());
    }
    std::string get(const OriginServer& origin, const std::string& path) const {
        return "GET http://" + authorityOf(origin) + path + " HTTP/1.1\r\nHost: " + authorityOf(origin) +
               "\r\n\r\n";
    }
};

TEST_F(BreakpointStage, ExecutedRequestGoesOutAsEdited) {
    OriginServer origin;
    addRule(breakRule("/echo", true, false));
    ProxyClient client(engine->port());
    HttpResult result;
    std::thread waiting([&] { result = client.request("POST", origin.base() + "/echo", "short"); });
    auto list = waitForPauses(1);
    ASSERT_EQ(list.size(), 1u);
    const auto& item = list[0];
    EXPECT_EQ(item["stage"], "request");
    auto request = item["original_request"];
    EXPECT_EQ(request["body"], bytes("short"));
    request["headers"]["X-Edited"] = "yes";
    request["headers"]["Content-Length"] = "5"; // stale: the engine frames the body itself
    request["body"] = bytes("a much longer body than before");
    ASSERT_EQ(engine->executeBreakpoint(item["id"].get<std::string>().c_str(), request.dump().c_str()),
              OSTREVO_OK);
    waiting.join();
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.body, "a much longer body than before");
    const auto requests = origin.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& seen = requests.front();
    EXPECT_EQ(seen.body, "a much longer body than before");
    EXPECT_EQ(headerValues(seen.head, "X-Edited"), std::vector<std::string>{"yes"});
    EXPECT_EQ(headerValues(seen.head, "Content-Length"), std::vector<std::string>{"30"});
    EXPECT_EQ(waitForPauses(0).size(), 0u);

    const auto entry = fullEntry(waitForEntry("/echo"));
    EXPECT_EQ(validateEntry(entry), "");
    EXPECT_EQ(bodyOf(entry["request"]), "a much longer body than before");
    EXPECT_EQ(entry["request"]["timestamp"], item["original_request"]["timestamp"]);
}

struct ResponseCase {
    const char* name;
    int status;             // as executed
    json headers;           // as executed
    std::string body;       // as executed
    std::string statusLine; // what the client reads
    std::string delivered;
    std::vector<std::pair<std::string, std::string>> atClient; // "" = absent
};

void PrintTo(const ResponseCase& c, std::ostream* os) {
    *os << c.name;
}

class ResponseExecute : public BreakpointStage, public ::testing::WithParamInterface<ResponseCase> {};

TEST_P(ResponseExecute, DeliversTheEditedResponse) {
    const auto& c = GetParam();
    OriginServer origin;
    addRule(breakRule("/gzip", false, true));
    RawConnection conn(engine->port());
    ASSERT_TRUE(conn.send(get(origin, "/gzip")));
    auto list = waitForPauses(1);
    ASSERT_EQ(list.size(), 1u);
    const auto& item = list[0];
    EXPECT_EQ(item["stage"], "response");
    EXPECT_EQ(item["original_response"]["body"],
              bytes(gzipCompress(R"({"greeting":"hello","items":[1,2,3]})")))
        << "the paused response keeps its coding";
    json response = {{"status_code", c.status}, {"status_text", ""},     {"version", "HTTP/1.1"},
                     {"headers", c.headers},    {"body", bytes(c.body)}, {"timestamp", 0}};
    ASSERT_EQ(
        engine->executeResponseBreakpoint(item["id"].get<std::string>().c_str(), response.dump().c_str()),
        OSTREVO_OK);
    const auto res = conn.response();
    ASSERT_FALSE(conn.error()) << conn.error().message();
    std::ostringstream head;
    head << res.base();
    EXPECT_TRUE(head.str().starts_with(c.statusLine)) << head.str();
    EXPECT_EQ(res.body(), c.delivered);
    EXPECT_EQ(headerValues(head.str(), "Content-Length"),
              std::vector<std::string>{std::to_string(c.delivered.size())});
    EXPECT_TRUE(headerValues(head.str(), "Transfer-Encoding").empty());
    for (const auto& [name, value] : c.atClient)
        EXPECT_EQ(headerValues(head.str(), name),
                  value.empty() ? std::vector<std::string>{} : std::vector<std::string>{value})
            << name;
    const auto entry = fullEntry(waitForEntry("/gzip"));
    EXPECT_EQ(validateEntry(entry), "");
    EXPECT_EQ(bodyOf(entry["response"]), c.delivered);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResponseExecute,
    ::testing::Values(
        ResponseCase{"createdWithBody",
                     201,
                     {{"X-Edited", "yes"}},
                     "new body",
                     "HTTP/1.1 201 Created",
                     "new body",
                     {{"X-Edited", "yes"}, {"Content-Encoding", ""}}},
        ResponseCase{
            "statusZeroKeepsThePausedCode", 0, json::object(), "plain", "HTTP/1.1 200 ", "plain", {}},
        ResponseCase{"headerWithLineBreakIsDropped",
                     200,
                     {{"X-Bad", "a\r\nInjected: yes"}, {"X-Good", "ok"}},
                     "{}",
                     "HTTP/1.1 200 ",
                     "{}",
                     {{"X-Bad", ""}, {"Injected", ""}, {"X-Good", "ok"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BreakpointStage, AbortClosesTheClientAndMarksTheEntry) {
    OriginServer origin;
    addRule(breakRule("/hello", true, false));
    RawConnection conn(engine->port());
    ASSERT_TRUE(conn.send(get(origin, "/hello")));
    const auto list = waitForPauses(1);
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(engine->abortBreakpoint(list[0]["id"].get<std::string>().c_str()), OSTREVO_OK);
    EXPECT_EQ(conn.ending(), "closed");
    EXPECT_TRUE(origin.requests().empty());
    const auto entry = waitForEntry("/hello", [](const json& e) {
        return e.contains("response") && e["response"]["status_code"] == 999;
    });
    EXPECT_EQ(entry["response"]["status_text"], "Breakpoint Cancelled");
    EXPECT_EQ(entry.value("breakpoint_user_abort", false), true);
    EXPECT_EQ(validateEntry(entry), "");
}

TEST_F(BreakpointStage, ClientLeavingEndsThePause) {
    OriginServer origin;
    addRule(breakRule("/hello", true, false));
    {
        RawConnection conn(engine->port());
        ASSERT_TRUE(conn.send(get(origin, "/hello")));
        ASSERT_EQ(waitForPauses(1).size(), 1u);
    }
    EXPECT_EQ(waitForPauses(0).size(), 0u);
    const auto entry = waitForEntry("/hello", [](const json& e) { return e.contains("duration_ms"); });
    EXPECT_EQ(entry["response"]["status_code"], 0);
    EXPECT_EQ(entry["response"]["status_text"], "Client closed the connection");
    EXPECT_TRUE(origin.requests().empty());
}

// A client that gives up on a paused response: the entry keeps the origin's status and says the client left.
TEST_F(BreakpointStage, ClientLeavingAPausedResponseMarksItsEntry) {
    OriginServer origin;
    addRule(breakRule("/hello", false, true));
    {
        RawConnection conn(engine->port());
        ASSERT_TRUE(conn.send(get(origin, "/hello")));
        ASSERT_EQ(waitForPauses(1).size(), 1u);
    }
    EXPECT_EQ(waitForPauses(0).size(), 0u);
    const auto entry = waitForEntry("/hello", [](const json& e) { return e.contains("duration_ms"); });
    EXPECT_EQ(entry["response"]["status_code"], 200);
    EXPECT_EQ(entry["response"]["status_text"], "OK (client closed the connection)");
}

TEST_F(BreakpointStage, PausedExchangeHoldsOnlyItsOwnConnection) {
    OriginServer origin;
    addRule(breakRule("/echo", true, false));
    RawConnection paused(engine->port());
    ASSERT_TRUE(paused.send(get(origin, "/echo")));
    ASSERT_EQ(waitForPauses(1).size(), 1u);
    OriginServer hostB;
    EXPECT_EQ(requestsFromClients(engine->port(), hostB.base() + "/hello", 4, 50), 200);
    EXPECT_EQ(hostB.requests().size(), 200u);
    EXPECT_EQ(waitForPauses(1).size(), 1u);
    EXPECT_TRUE(origin.requests().empty());
}

TEST_F(BreakpointStage, StopReleasesEveryPause) {
    OriginServer origin;
    addRule(breakRule("/hello", true, false));
    std::vector<std::unique_ptr<RawConnection>> conns;
    for (int i = 0; i < 3; ++i) {
        conns.push_back(std::make_unique<RawConnection>(engine->port()));
        ASSERT_TRUE(conns.back()->send(get(origin, "/hello")));
        ASSERT_EQ(waitForPauses(static_cast<std::size_t>(i + 1)).size(), static_cast<std::size_t>(i + 1));
    }
    const auto port = engine->port();
    ASSERT_EQ(engine->stop(), OSTREVO_OK);
    EXPECT_EQ(waitForActive([](const json& list) { return list.empty(); }), json::array());
    for (auto& conn : conns)
        EXPECT_NE(conn->ending(), "open");
    // The port is free again.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io);
    boost::system::error_code ec;
    acceptor.open(boost::asio::ip::tcp::v4(), ec);
    acceptor.set_option(boost::asio::socket_base::reuse_address(true), ec);
    acceptor.bind({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
    EXPECT_FALSE(ec) << ec.message();
    const auto entry = waitForEntry("/hello", [](const json& e) { return e.contains("duration_ms"); });
    EXPECT_EQ(entry["response"]["status_text"], "Proxy stopped");
    EXPECT_TRUE(origin.requests().empty());
}

// Each stage sees what the one before it changed: rewrite, then the script, then the pause.
char* markRequest(const char* request) {
    auto message = json::parse(request);
    const auto& headers = message["headers"];
    message["headers"]["X-Script-Saw"] =
        headers.contains("X-Rewrite") ? headers["X-Rewrite"] : json("nothing");
    return strdup(message.dump().c_str());
}

TEST_F(BreakpointStage, EachStageSeesThePreviousChange) {
    OriginServer origin;
    ASSERT_EQ(engine->setRuleSet(
                  RuleSetKind::Rewrite,
                  json::array({{{"id", "w"},
                                {"name", "w"},
                                {"is_enabled", true},
                                {"url_pattern", "/head"},
                                {"request",
                                 {{"add_headers", json::array({{{"name", "X-Rewrite"}, {"value", "1"}}})},
                                  {"replace_headers", json::array()},
                                  {"remove_headers", json::array()}}},
                                {"response",
                                 {{"add_headers", json::array()},
                                  {"replace_headers", json::array()},
                                  {"remove_headers", json::array()}}}}})
                      .dump()
                      .c_str()),
              OSTREVO_OK);
    engine->setScriptRequestHook(markRequest);
    addRule(breakRule("/head", true, false));
    RawConnection conn(engine->port());
    ASSERT_TRUE(conn.send(get(origin, "/head")));
    const auto list = waitForPauses(1);
    ASSERT_EQ(list.size(), 1u);
    const auto& request = list[0]["original_request"];
    EXPECT_EQ(request["headers"]["X-Rewrite"], "1");
    EXPECT_EQ(request["headers"]["X-Script-Saw"], "1");
    ASSERT_EQ(engine->executeBreakpoint(list[0]["id"].get<std::string>().c_str(), request.dump().c_str()),
              OSTREVO_OK);
    const auto res = conn.response();
    ASSERT_FALSE(conn.error()) << conn.error().message();
    EXPECT_EQ(headerValues(res.body(), "X-Script-Saw"), std::vector<std::string>{"1"});
    engine->setScriptRequestHook(nullptr);
}

// A TLS client inside an intercepted tunnel, which leaves the way TLS clients do: with an alert, or by
// closing the connection.
class TunnelledTlsClient {
public:
    TunnelledTlsClient(std::uint16_t proxyPort, const std::string& host, std::uint16_t port,
                       const std::string& caPem, bool tls12)
        : socket_(io_), ctx_(boost::asio::ssl::context::tls_client) {
        if (tls12)
            SSL_CTX_set_max_proto_version(ctx_.native_handle(), TLS1_2_VERSION);
        socket_.connect({boost::asio::ip::make_address("127.0.0.1"), proxyPort});
        const timeval tv{30, 0};
        ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        const std::string authority = host + ":" + std::to_string(port);
        boost::asio::write(socket_, boost::asio::buffer("CONNECT " + authority +
                                                        " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
        boost::asio::streambuf head;
        boost::asio::read_until(socket_, head, "\r\n\r\n");
        ctx_.add_certificate_authority(boost::asio::buffer(caPem));
        ctx_.set_verify_mode(boost::asio::ssl::verify_peer);
        tls_.emplace(socket_, ctx_);
        SSL_set_tlsext_host_name(tls_->native_handle(), host.c_str());
        tls_->handshake(boost::asio::ssl::stream_base::client);
    }

    void send(const std::string& bytes) { boost::asio::write(*tls_, boost::asio::buffer(bytes)); }

    // Sends close_notify without waiting for the answer to it.
    void sendCloseNotify() {
        socket_.non_blocking(true);
        boost::system::error_code ec;
        tls_->shutdown(ec);
    }
    void closeSocket() { socket_.close(); }

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    boost::asio::ssl::context ctx_;
    std::optional<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>> tls_;
};

struct TlsLeaving {
    const char* name;
    bool tls12;
    void (*leave)(TunnelledTlsClient&);
};

class TlsClientLeaving : public BreakpointStage, public ::testing::WithParamInterface<TlsLeaving> {};

TEST_P(TlsClientLeaving, EndsThePauseAndDropsTheItem) {
    ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})"), OSTREVO_OK);
    const auto caPem = engine->caCertificate();
    ASSERT_TRUE(caPem.has_value());
    OriginServer origin(true);
    addRule(breakRule("/hello", true, false));
    TunnelledTlsClient client(engine->port(), "localhost", origin.port(), *caPem, GetParam().tls12);
    const std::string authority = "localhost:" + std::to_string(origin.port());
    client.send("GET /hello HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
    ASSERT_EQ(waitForPauses(1).size(), 1u);

    GetParam().leave(client);
    EXPECT_EQ(waitForPauses(0).size(), 0u);
    const auto entry = waitForEntry("/hello", [](const json& e) { return e.contains("duration_ms"); });
    EXPECT_EQ(entry["response"]["status_code"], 0);
    EXPECT_EQ(entry["response"]["status_text"], "Client closed the connection");
    EXPECT_EQ(validateEntry(entry), "");
    EXPECT_TRUE(origin.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlsClientLeaving,
    ::testing::Values(
        // Under TLS 1.3 the alert travels as an opaque record: the hang-up after it is what tells.
        TlsLeaving{"alertThenClose", false,
                   [](TunnelledTlsClient& c) {
                       c.sendCloseNotify();
                       c.closeSocket();
                   }},
        TlsLeaving{"socketClosed", false, [](TunnelledTlsClient& c) { c.closeSocket(); }},
        TlsLeaving{"tls12AlertAlone", true, [](TunnelledTlsClient& c) { c.sendCloseNotify(); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
