// What a client speaks inside a tunnel, or whether the origin speaks first: plain HTTP is served and recorded
// request by request against the CONNECT target, TLS to a host the rules select is intercepted, and anything
// else reaches the other side byte for byte.
#include "EngineTestFixture.h"

#include "server/TunnelSniff.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <mutex>
#include <sys/socket.h>

using namespace ostrevo::test;
namespace asio = boost::asio;
namespace core = ostrevo::core;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using nlohmann::json;

namespace {

void setTimeouts(tcp::socket& s, int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(s.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

template <class Stream> bool readUntil(Stream& s, std::string& data, std::string_view what) {
    char buf[65536];
    while (data.find(what) == std::string::npos) {
        error_code ec;
        const auto n = s.read_some(asio::buffer(buf), ec);
        data.append(buf, n);
        if (ec)
            return data.find(what) != std::string::npos;
    }
    return true;
}

// An origin that greets (optionally) and then echoes every byte, keeping what it received.
class EchoOrigin {
public:
    explicit EchoOrigin(std::string greeting) : greeting_(std::move(greeting)) {
        tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
        acceptor_.open(ep.protocol());
        acceptor_.bind(ep);
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        thread_ = std::thread([this] {
            error_code ec;
            acceptor_.accept(socket_, ec);
            if (ec)
                return;
            setTimeouts(socket_, 30);
            if (!greeting_.empty())
                asio::write(socket_, asio::buffer(greeting_), ec);
            char buf[4096];
            for (;;) {
                const auto n = socket_.read_some(asio::buffer(buf), ec);
                {
                    std::lock_guard lock(mutex_);
                    received_.append(buf, n);
                }
                if (!ec)
                    asio::write(socket_, asio::buffer(buf, n), ec);
                if (ec) {
                    socket_.shutdown(tcp::socket::shutdown_send, ec); // the client's end ends the tunnel
                    return;
                }
            }
        });
    }
    ~EchoOrigin() {
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        ::shutdown(socket_.native_handle(), SHUT_RDWR);
        thread_.join();
    }
    std::uint16_t port() const { return port_; }
    std::string received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    std::string greeting_;
    asio::io_context io_;
    tcp::acceptor acceptor_{io_};
    tcp::socket socket_{io_};
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::string received_;
};

struct TunnelCase {
    const char* name;
    bool echoOrigin;      // a raw echoing origin, else the test HTTP origin
    std::string greeting; // what the echo origin says before anything else; the client waits for it
    std::vector<std::string> writes; // after the 200, one write each; {target} is the CONNECT authority
    std::string answerEnd;           // the client reads until this
    // The answer after the 200, what the origin received (requests, or raw bytes), the recorded entries.
    std::function<void(const std::string& target, const std::string& answer,
                       const std::vector<std::string>& atOrigin, const json& entries)>
        check;
    bool intercepted = false; // the rules select the host
    bool tlsClient = false;   // the client speaks TLS (trusting the engine's CA) after the 200; a TLS origin
};

class InsideATunnel : public EngineTest, public ::testing::WithParamInterface<TunnelCase> {};

std::string withTarget(std::string s, const std::string& target) {
    for (auto at = s.find("{target}"); at != std::string::npos; at = s.find("{target}"))
        s.replace(at, 8, target);
    return s;
}

// Whichever side speaks first decides, whether the rules select the host or not: TLS from the client is
// intercepted when they do, HTTP is recorded exchange by exchange, and anything else (the origin's greeting
// included) is relayed byte for byte and recorded as the CONNECT.
TEST_P(InsideATunnel, HttpIsRecordedAndEverythingElseRelayedIntact) {
    const auto& c = GetParam();
    if (c.intercepted)
        ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["127.0.0.1"]})"), OSTREVO_OK);
    std::optional<OriginServer> http;
    std::optional<EchoOrigin> echo;
    if (c.echoOrigin)
        echo.emplace(c.greeting);
    else
        http.emplace(c.tlsClient);
    const std::string target = "127.0.0.1:" + std::to_string(c.echoOrigin ? echo->port() : http->port());

    asio::io_context io;
    tcp::socket client(io);
    client.connect({asio::ip::make_address("127.0.0.1"), engine->port()});
    setTimeouts(client, 30);
    asio::write(client, asio::buffer("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n"));
    std::string answer;
    ASSERT_TRUE(readUntil(client, answer, "\r\n\r\n"));
    ASSERT_EQ(answer.substr(0, answer.find("\r\n\r\n") + 4), "HTTP/1.1 200 Connection Established\r\n\r\n");
    answer.erase(0, answer.find("\r\n\r\n") + 4);
    if (!c.greeting.empty())
        ASSERT_TRUE(readUntil(client, answer, c.greeting)) << answer;
    asio::ssl::context tlsContext(asio::ssl::context::tls_client);
    std::optional<asio::ssl::stream<tcp::socket&>> tls;
    if (c.tlsClient) {
        const auto ca = engine->caCertificate();
        ASSERT_TRUE(ca);
        tlsContext.add_certificate_authority(asio::buffer(*ca));
        tlsContext.set_verify_mode(asio::ssl::verify_peer);
        tls.emplace(client, tlsContext);
        SSL_set_tlsext_host_name(tls->native_handle(), "localhost");
        tls->set_verify_callback(asio::ssl::host_name_verification("localhost"));
        error_code hec;
        tls->handshake(asio::ssl::stream_base::client, hec);
        ASSERT_FALSE(hec) << "the engine's certificate for the host: " << hec.message();
    }
    for (const auto& w : c.writes) {
        if (tls)
            asio::write(*tls, asio::buffer(withTarget(w, target)));
        else
            asio::write(client, asio::buffer(withTarget(w, target)));
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // separate reads where the OS allows
    }
    if (tls)
        EXPECT_TRUE(readUntil(*tls, answer, withTarget(c.answerEnd, target))) << answer;
    else
        EXPECT_TRUE(readUntil(client, answer, withTarget(c.answerEnd, target))) << answer;
    error_code ec;
    client.shutdown(tcp::socket::shutdown_both, ec);
    client.close(ec);

    const auto entries = waitForSnapshot([this] { return engine->filteredTraffic(); },
                                         [](const json& list) {
                                             if (list.empty())
                                                 return false;
                                             for (const auto& e : list)
                                                 if (!e.contains("duration_ms"))
                                                     return false;
                                             return true;
                                         });
    for (const auto& e : entries) {
        EXPECT_EQ(validateEntry(e), "");
        EXPECT_TRUE(e.contains("duration_ms")) << "ended with the connection: " << e.dump();
    }
    std::vector<std::string> atOrigin;
    if (echo)
        atOrigin.push_back(echo->received());
    else
        for (const auto& r : http->requests())
            atOrigin.push_back(r.head + r.body);
    json full = json::array();
    for (const auto& e : entries)
        full.push_back(fullEntry(e));
    c.check(target, answer, atOrigin, full);
}

std::string bodyText(const json& message) {
    std::string out;
    for (const auto& b : message["body"])
        out += static_cast<char>(b.get<int>());
    return out;
}

// One recorded exchange of the HTTP origin and no CONNECT entry.
void expectOneHttpEntry(const std::string& target, const json& entries, const std::string& method,
                        const std::string& path, const std::string& requestBody,
                        const std::string& responseBody, const std::string& scheme = "http") {
    ASSERT_EQ(entries.size(), 1u) << entries.dump();
    const auto& e = entries[0];
    EXPECT_EQ(e["request"]["method"], method);
    EXPECT_EQ(e["request"]["url"], scheme + "://" + target + path);
    EXPECT_EQ(e["request"]["path"], path);
    EXPECT_EQ(e["scheme"], scheme);
    EXPECT_EQ(e["host"], "127.0.0.1");
    EXPECT_EQ(bodyText(e["request"]), requestBody);
    EXPECT_EQ(e["response"]["status_code"], 200);
    EXPECT_EQ(bodyText(e["response"]), responseBody);
}

// The CONNECT entry of a blind tunnel is all there is.
void expectOnlyTheConnect(const std::string& target, const json& entries) {
    ASSERT_EQ(entries.size(), 1u) << entries.dump();
    EXPECT_EQ(entries[0]["request"]["method"], "CONNECT");
    EXPECT_EQ(entries[0]["request"]["url"], target);
    EXPECT_EQ(entries[0]["response"]["status_code"], 200);
    EXPECT_EQ(entries[0]["response"]["status_text"], "Connection Established");
}

using TunnelCheck = decltype(TunnelCase::check);

// The HTTP origin receives the one request whole and answers it; that exchange is the one entry.
TunnelCheck servedOnce(std::string method, std::string path, std::string requestBody,
                       std::string responseBody, std::string scheme = "http") {
    return [=](const std::string& target, const std::string& answer, const std::vector<std::string>& atOrigin,
               const json& entries) {
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
        ASSERT_EQ(atOrigin.size(), 1u);
        EXPECT_EQ(atOrigin[0].rfind(method + " " + path + " HTTP/1.1\r\n", 0), 0u) << atOrigin[0];
        EXPECT_TRUE(atOrigin[0].ends_with("\r\n\r\n" + requestBody)) << atOrigin[0];
        expectOneHttpEntry(target, entries, method, path, requestBody, responseBody, scheme);
    };
}

// The bytes pass both ways as they are, and only the CONNECT is recorded.
TunnelCheck relayed(std::string answered, std::string received) {
    return [=](const std::string& target, const std::string& answer, const std::vector<std::string>& atOrigin,
               const json& entries) {
        EXPECT_EQ(answer, answered);
        EXPECT_EQ(atOrigin[0], received);
        expectOnlyTheConnect(target, entries);
    };
}

const std::string kBinary("\x00\xff\x10\x80 not a request\r\n\x01", 22);
const std::string kBulk = deterministicBytes(6 * 1024 * 1024);

INSTANTIATE_TEST_SUITE_P(
    Payloads, InsideATunnel,
    ::testing::Values(
        TunnelCase{"get",
                   false,
                   "",
                   {"GET /hello HTTP/1.1\r\nHost: {target}\r\n\r\n"},
                   "hello world",
                   servedOnce("GET", "/hello", "", "hello world")},
        TunnelCase{"requestLineInPieces",
                   false,
                   "",
                   {"GE", "T /hel", "lo HTTP/1.", "1\r", "\nHost: {target}\r\n\r\n"},
                   "hello world",
                   servedOnce("GET", "/hello", "", "hello world")},
        TunnelCase{"postWithABody",
                   false,
                   "",
                   {"POST /echo HTTP/1.1\r\nHost: {target}\r\nContent-Length: 12\r\n\r\nhello=tunnel"},
                   "hello=tunnel",
                   servedOnce("POST", "/echo", "hello=tunnel", "hello=tunnel")},
        TunnelCase{"binaryBytesStayIntact", true, "", {kBinary}, kBinary, relayed(kBinary, kBinary)},
        TunnelCase{"capitalisedBannerIsNoRequest",
                   true,
                   "",
                   {"SSH-2.0-OpenSSH_9.6", "\r\n", kBinary},
                   "SSH-2.0-OpenSSH_9.6\r\n" + kBinary,
                   relayed("SSH-2.0-OpenSSH_9.6\r\n" + kBinary, "SSH-2.0-OpenSSH_9.6\r\n" + kBinary)},
        TunnelCase{"originThatSpeaksFirst",
                   true,
                   "220 mail.test ESMTP\r\n",
                   {"EHLO client\r\n"},
                   "220 mail.test ESMTP\r\nEHLO client\r\n",
                   relayed("220 mail.test ESMTP\r\nEHLO client\r\n", "EHLO client\r\n")},
        // Bulk one way moves the relay to its large buffer; the small exchange after it goes back to the
        // small one. Every byte arrives, in order. Too long to print, the answer is only counted on failure.
        TunnelCase{"bulkFromTheOriginThenSmallBytesStayIntact",
                   true,
                   kBulk,
                   {kBinary},
                   kBulk + kBinary,
                   [](const std::string& target, const std::string& answer,
                      const std::vector<std::string>& atOrigin, const json& entries) {
                       EXPECT_TRUE(answer == kBulk + kBinary) << answer.size() << " bytes";
                       EXPECT_EQ(atOrigin[0], kBinary);
                       expectOnlyTheConnect(target, entries);
                   }},
        // The same with the host selected for interception: the origin is there before the client speaks.
        TunnelCase{"originThatSpeaksFirstIntercepted",
                   true,
                   "220 mail.test ESMTP\r\n",
                   {"EHLO client\r\n"},
                   "220 mail.test ESMTP\r\nEHLO client\r\n",
                   relayed("220 mail.test ESMTP\r\nEHLO client\r\n", "EHLO client\r\n"),
                   true},
        TunnelCase{
            "binaryClientFirstIntercepted", true, "", {kBinary}, kBinary, relayed(kBinary, kBinary), true},
        TunnelCase{"plainHttpIntercepted",
                   false,
                   "",
                   {"GET /hello HTTP/1.1\r\nHost: {target}\r\n\r\n"},
                   "hello world",
                   servedOnce("GET", "/hello", "", "hello world"),
                   true},
        TunnelCase{"tlsClientIntercepted",
                   false,
                   "",
                   {"POST /echo HTTP/1.1\r\nHost: {target}\r\nContent-Length: 12\r\n\r\nhello=inside"},
                   "hello=inside",
                   servedOnce("POST", "/echo", "hello=inside", "hello=inside", "https"),
                   true,
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

struct GrantCase {
    const char* name;
    bool intercepted; // the rules select the host
    bool tls;         // the client speaks TLS after the answer (a TLS origin), else one GET
    bool withConnect; // the GET goes in the CONNECT's own write
};

class TunnelGrant : public EngineTest, public ::testing::WithParamInterface<GrantCase> {};

// The client reads the tunnel's answer, exactly those bytes, and then only what its own protocol brings: the
// handshake with the engine's certificate, or the origin's answer to its GET.
TEST_P(TunnelGrant, TheClientReadsExactlyTheTunnelAnswerThenItsOwnProtocol) {
    const auto& c = GetParam();
    if (c.intercepted)
        ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["127.0.0.1","localhost"]})"),
                  OSTREVO_OK);
    OriginServer origin(c.tls);
    const std::string target = (c.tls ? "localhost:" : "127.0.0.1:") + std::to_string(origin.port());
    const std::string get = "GET /hello HTTP/1.1\r\nHost: " + target + "\r\nConnection: close\r\n\r\n";
    const std::string granted = "HTTP/1.1 200 Connection Established\r\n\r\n";

    asio::io_context io;
    tcp::socket client(io);
    client.connect({asio::ip::make_address("127.0.0.1"), engine->port()});
    setTimeouts(client, 30);
    asio::write(client, asio::buffer("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n" +
                                     (c.withConnect ? get : "")));
    std::string answer;
    if (!c.withConnect) {
        // Nothing but the answer comes before the client speaks.
        ASSERT_TRUE(readUntil(client, answer, "\r\n\r\n"));
        ASSERT_EQ(answer, granted);
        answer.clear();
    }
    if (c.tls) {
        asio::ssl::context tlsContext(asio::ssl::context::tls_client);
        const auto ca = engine->caCertificate();
        ASSERT_TRUE(ca);
        tlsContext.add_certificate_authority(asio::buffer(*ca));
        tlsContext.set_verify_mode(asio::ssl::verify_peer);
        asio::ssl::stream<tcp::socket&> tls(client, tlsContext);
        SSL_set_tlsext_host_name(tls.native_handle(), "localhost");
        tls.set_verify_callback(asio::ssl::host_name_verification("localhost"));
        error_code hec;
        tls.handshake(asio::ssl::stream_base::client, hec);
        ASSERT_FALSE(hec) << "the engine's certificate for the host: " << hec.message();
        asio::write(tls, asio::buffer(get));
        EXPECT_TRUE(readUntil(tls, answer, "hello world")) << answer;
    } else {
        if (!c.withConnect)
            asio::write(client, asio::buffer(get));
        EXPECT_TRUE(readUntil(client, answer, "hello world")) << answer;
        if (c.withConnect) {
            ASSERT_EQ(answer.substr(0, granted.size()), granted);
            answer.erase(0, granted.size());
        }
    }
    EXPECT_EQ(answer.substr(0, 17), "HTTP/1.1 200 OK\r\n") << answer;
    EXPECT_EQ(answer.substr(answer.size() - 11), "hello world");
}

INSTANTIATE_TEST_SUITE_P(Tunnels, TunnelGrant,
                         ::testing::Values(GrantCase{"interceptedTls", true, true, false},
                                           GrantCase{"interceptedHttp", true, false, false},
                                           GrantCase{"interceptedHttpWithTheConnect", true, false, true},
                                           GrantCase{"blindHttp", false, false, false},
                                           GrantCase{"blindHttpWithTheConnect", false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SniffCase {
    std::string_view bytes;
    core::TunnelPayload expected;
};

TEST(TunnelSniff, TellsARequestLineOnlyOnceItIsWhole) {
    using namespace std::literals;
    const SniffCase cases[] = {
        {"", core::TunnelPayload::undecided},
        {"\x16\x03\x01", core::TunnelPayload::tls},
        {"G", core::TunnelPayload::undecided},
        {"GET /x HTTP/1.", core::TunnelPayload::undecided},
        {"GET /x HTTP/1.1\r", core::TunnelPayload::undecided},
        {"GET /x HTTP/1.1\r\n", core::TunnelPayload::http},
        {"OPTIONS * HTTP/1.0\n", core::TunnelPayload::http},
        {"PRI * HTTP/2.0\r\n", core::TunnelPayload::other},
        {"SSH-2.0-OpenSSH\r\n", core::TunnelPayload::other},
        {"HELLO  x", core::TunnelPayload::other},
        {"GET /x FTP/1.1", core::TunnelPayload::other},
        {"\x00GET"sv, core::TunnelPayload::other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::classifyTunnelBytes(c.bytes), c.expected) << c.bytes;
}

} // namespace
