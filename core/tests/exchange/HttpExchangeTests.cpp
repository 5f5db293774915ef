// One exchange served with only the parts a connection reads, no Engine around it: what reaches the origin,
// what the client gets back and what is recorded come from the sources handed in.
#include "RawOrigin.h"

#include "breakpoints/PausedExchanges.h"
#include "exchange/ExchangeSession.h"
#include "exchange/HttpExchange.h"
#include "exchange/ProxyServices.h"
#include "http/Wire.h"
#include "net/ClientConnection.h"
#include "pipeline/HookThreadSource.h"
#include "rules/CompiledRules.h"
#include "store/Recorder.h"
#include "store/TrafficStore.h"
#include "tls/CertificateAuthority.h"
#include "tls/MitmRules.h"
#include "upstream/UpstreamSource.h"
#include "ws/FrameStore.h"

#include <boost/asio.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <string>
#include <thread>

namespace ostrevo::core {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// A client on this computer, as the client session sees one that connects over loopback.
class LocalSession : public ExchangeSession {
public:
    LocalSession(std::shared_ptr<ProxyServices> services, std::shared_ptr<ClientConnection> connection)
        : ExchangeSession(std::move(services), std::move(connection)) {
        peerAddress_ = boost::asio::ip::make_address_v4("127.0.0.1");
        peerOnThisComputer_ = true;
        app_->done = true;
    }
};

// The engine's parts, owned here instead; the services read them as the engine's own.
class StandaloneExchange : public ::testing::Test {
protected:
    StandaloneExchange() {
        std::vector<asio::io_context*> contexts{&io_};
        services_ = std::make_shared<ProxyServices>(ProxySources{recorder_, rules_, frames_, upstream_, ca_,
                                                                 mitm_, paused_, hooks_,
                                                                 blocking_.get_executor(), contexts, ""});
        listening_.bind({asio::ip::address_v4::loopback(), 0});
        listening_.listen();
        ioThread_ = std::thread([this] {
            auto guard = asio::make_work_guard(io_);
            io_.run();
        });
    }
    ~StandaloneExchange() override {
        io_.stop();
        ioThread_.join();
        hooks_.stop();
        blocking_.join();
        recorder_.stop();
    }

    // Plays the client session's part for one request: reads its head and serves it with an HttpExchange
    // aimed at the origin named by its absolute-form target.
    std::future<bool> serveOne(std::uint16_t originPort) {
        auto served = std::make_shared<std::promise<bool>>();
        auto result = served->get_future();
        asio::co_spawn(io_, serve(originPort), [served](std::exception_ptr e, bool keepAlive) {
            if (e)
                served->set_exception(e);
            else
                served->set_value(keepAlive);
        });
        return result;
    }

    asio::awaitable<bool> serve(std::uint16_t originPort) {
        auto socket = co_await listening_.async_accept(asio::use_awaitable);
        auto connection = std::make_shared<ClientConnection>(socket.get_executor());
        LocalSession session(services_, connection);
        TcpStream client(std::move(socket));
        boost::beast::flat_buffer buf;
        RequestParser parser;
        co_await http::async_read_header(client, buf, parser, asio::use_awaitable);
        pipeline::ExchangeTarget target;
        target.scheme = "http";
        target.host = target.dialHost = "127.0.0.1";
        target.port = target.dialPort = originPort;
        target.originForm = std::string(parser.get().target().substr(parser.get().target().find('/', 7)));
        target.url = std::string(parser.get().target());
        target.absoluteForm = true;
        HttpExchange<TcpStream> exchange(session, client, buf, parser, wire::headFields(parser.get()),
                                         std::move(target), std::chrono::steady_clock::now(), 0);
        const bool keepAlive = co_await exchange.run();
        if (session.upstream)
            services_->pool().give(std::move(session.upstream));
        co_return keepAlive;
    }

    std::vector<EntryPtr> recorded() {
        recorder_.flush();
        return store_.ordered();
    }

    std::uint16_t port() const { return listening_.local_endpoint().port(); }
    void setRules(const char* blockRules) {
        auto list = rules::readBlockRules(blockRules);
        ASSERT_TRUE(list);
        rules_.update([&](rules::CompiledRules& c) {
            c.block = std::make_shared<const std::vector<rules::BlockRule>>(std::move(*list));
        });
    }

    asio::io_context io_{1};
    tcp::acceptor listening_{io_, tcp::v4()};
    std::thread ioThread_;
    TrafficStore store_{[] {}};
    Recorder recorder_{store_};
    rules::RuleSnapshot rules_;
    ws::FrameStore frames_;
    UpstreamSource upstream_;
    SharedValue<CertificateAuthority> ca_;
    MitmRulesStore mitm_;
    std::atomic<ostrevo_json_callback> activeBreakpoints_{nullptr};
    std::atomic<ostrevo_json_callback> breakpointHit_{nullptr};
    PausedExchanges paused_{[](std::function<void()> task) { task(); }, store_, activeBreakpoints_,
                            breakpointHit_};
    pipeline::HookThreadSource hooks_;
    asio::thread_pool blocking_{1};
    std::shared_ptr<ProxyServices> services_;
};

TEST_F(StandaloneExchange, ForwardsTheRequestInOriginFormAndRelaysTheAnswerByteForByte) {
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello";
    std::promise<std::string> originSaw;
    test::RawOrigin origin([&](tcp::socket& s) {
        std::string pending;
        originSaw.set_value(test::readRequest(s, pending));
        asio::write(s, asio::buffer(answer));
    });
    auto served = serveOne(origin.port());

    asio::io_context clientIo;
    auto client = test::connectTo(clientIo, port());
    const std::string request = "POST " + origin.base() +
                                "/submit?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(origin.port()) +
                                "\r\nProxy-Connection: keep-alive\r\nContent-Length: 4\r\n\r\nping";
    asio::write(client, asio::buffer(request));
    std::string got;
    ASSERT_TRUE(test::readUntil(client, got, "hello")) << got;

    const std::string atOrigin = originSaw.get_future().get();
    EXPECT_EQ(atOrigin.rfind("POST /submit?x=1 HTTP/1.1\r\n", 0), 0u) << atOrigin;
    EXPECT_NE(atOrigin.find("\r\nHost: 127.0.0.1:" + std::to_string(origin.port()) + "\r\n"),
              std::string::npos)
        << atOrigin;
    EXPECT_EQ(atOrigin.find("Proxy-Connection"), std::string::npos) << atOrigin;
    EXPECT_EQ(atOrigin.substr(atOrigin.size() - 8), "\r\n\r\nping");
    EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;
    EXPECT_NE(got.find("\r\nContent-Type: text/plain\r\n"), std::string::npos) << got;
    EXPECT_EQ(got.substr(got.size() - 9), "\r\n\r\nhello");

    client.close();
    served.get();
    const auto entries = recorded();
    ASSERT_EQ(entries.size(), 1u);
    std::string scratch;
    const auto entry = nlohmann::json::parse(entries[0]->snapshotJson(scratch));
    EXPECT_EQ(entry["request"]["method"], "POST");
    EXPECT_EQ(entry["request"]["url"], origin.base() + "/submit?x=1");
    EXPECT_EQ(entry["response"]["status_code"], 200);
}

TEST_F(StandaloneExchange, EachConnectionsEntryHoldsOnlyItsOwnHeadersWhateverCameBeforeOnItsThread) {
    // One after another on the one I/O thread, each on a connection of its own: a long head, a short one, the
    // long one's names with other values, then no extra header at all.
    struct Case {
        std::vector<std::pair<std::string, std::string>> request;  // beside Host
        std::vector<std::pair<std::string, std::string>> response; // beside Content-Length
        int status;
        std::string body;
    };
    const std::string longValue(300, 'v');
    const std::vector<Case> cases = {
        {{{"X-Trace", longValue}, {"Cookie", "session=" + longValue}, {"Accept", "text/html"}},
         {{"X-Served-By", "first-" + longValue}, {"Set-Cookie", "a=1"}, {"Cache-Control", "no-store"}},
         200,
         "first"},
        {{{"Accept", "*/*"}}, {}, 404, "2"},
        {{{"Cookie", "c=3"}, {"X-Trace", "short"}}, {{"X-Served-By", "third"}}, 201, "third answer"},
        {{}, {}, 200, ""},
    };
    const auto caseOf = [](const std::string& request) {
        const auto at = request.find("/case/") + 6;
        return static_cast<std::size_t>(std::stoul(request.substr(at, request.find(' ', at) - at)));
    };
    test::RawOrigin origin([&](tcp::socket& s) {
        std::string pending;
        for (;;) {
            const std::string request = test::readRequest(s, pending);
            if (request.empty())
                return;
            const Case& c = cases[caseOf(request)];
            std::string answer = "HTTP/1.1 " + std::to_string(c.status) + " Answer\r\n";
            for (const auto& [name, value] : c.response)
                answer += name + ": " + value + "\r\n";
            answer += "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body;
            boost::system::error_code ec;
            asio::write(s, asio::buffer(answer), ec);
            if (ec)
                return;
        }
    });
    const std::string host = "127.0.0.1:" + std::to_string(origin.port());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto served = serveOne(origin.port());
        asio::io_context clientIo;
        auto client = test::connectTo(clientIo, port());
        std::string request =
            "GET " + origin.base() + "/case/" + std::to_string(i) + " HTTP/1.1\r\nHost: " + host + "\r\n";
        for (const auto& [name, value] : cases[i].request)
            request += name + ": " + value + "\r\n";
        asio::write(client, asio::buffer(request + "\r\n"));
        std::string got;
        ASSERT_TRUE(test::readUntil(client, got, "\r\n\r\n" + cases[i].body)) << got;
        client.close();
        served.get();
    }

    const auto entries = recorded();
    ASSERT_EQ(entries.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string scratch;
        const auto entry = nlohmann::json::parse(entries[i]->snapshotJson(scratch));
        nlohmann::json sent = {{"Host", host}};
        for (const auto& [name, value] : cases[i].request)
            sent[name] = value;
        nlohmann::json answered = {{"Content-Length", std::to_string(cases[i].body.size())}};
        for (const auto& [name, value] : cases[i].response)
            answered[name] = value;
        EXPECT_EQ(entry["request"]["url"], origin.base() + "/case/" + std::to_string(i));
        EXPECT_EQ(entry["request"]["headers"], sent) << "case " << i;
        EXPECT_EQ(entry["response"]["status_code"], cases[i].status) << "case " << i;
        EXPECT_EQ(entry["response"]["headers"], answered) << "case " << i;
    }
}

TEST_F(StandaloneExchange, TheRulesHandedInAnswerWithoutReachingTheOrigin) {
    setRules(R"([{"id":"b","name":"n","is_enabled":true,"url_pattern":"/blocked",)"
             R"("action":{"type":"statusCode","code":451}}])");
    test::RawOrigin origin([](tcp::socket&) {});
    auto served = serveOne(origin.port());

    asio::io_context clientIo;
    auto client = test::connectTo(clientIo, port());
    asio::write(client,
                asio::buffer("GET " + origin.base() + "/blocked HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    std::string got;
    ASSERT_TRUE(test::readUntil(client, got, "\r\n\r\n")) << got;
    EXPECT_EQ(got.rfind("HTTP/1.1 451 ", 0), 0u) << got;
    client.close();
    served.get();
    EXPECT_EQ(origin.connections(), 0);
    EXPECT_TRUE(recorded().empty()) << "a blocked request is never recorded";
}

} // namespace
} // namespace ostrevo::core
