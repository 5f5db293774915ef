// HTTPS through the engine: blind tunnels, interception by rule, upstream verification, the CA on disk.
#include "EngineTestFixture.h"
#include "RawOrigin.h"
#include "executor/RequestExecutor.h"

#include <boost/asio/ssl.hpp>
#include <openssl/ssl.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <sys/stat.h>

using namespace ostrevo::test;
namespace core = ostrevo::core;
using nlohmann::json;

namespace {

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string subjectCn(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!cert)
        return {};
    char cn[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
    X509_free(cert);
    return cn;
}

TEST_F(EngineTest, HostOutsideTheRulesIsTunnelledBlindAndRecordedAsConnect) {
    OriginServer origin(true);
    ProxyClient client(engine->port());
    std::string error;
    ASSERT_TRUE(client.connectTls("localhost", origin.port(), TestPki::shared().caCertPem, &error)) << error;
    const auto result = client.requestInTunnel("GET", "/hello", "localhost:" + std::to_string(origin.port()));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.body, "hello world");

    const std::string authority = "localhost:" + std::to_string(origin.port());
    const auto entry = waitForEntry(authority, [](const json& e) { return e.contains("response"); });
    ASSERT_FALSE(entry.is_null());
    EXPECT_EQ(validateEntry(entry), "");
    EXPECT_EQ(entry["request"]["method"], "CONNECT");
    EXPECT_EQ(entry["request"]["path"], authority);
    EXPECT_EQ(entry["host"], "localhost");
    EXPECT_EQ(entry["scheme"], "https");
    EXPECT_EQ(entry["response"]["status_code"], 200);
    EXPECT_EQ(entry["response"]["status_text"], "Connection Established");
    EXPECT_EQ(entry["response"]["headers"], json::object());
    EXPECT_EQ(snapshot().size(), 1u) << "nothing inside a blind tunnel is visible";
}

TEST_F(EngineTest, HostSelectedByTheRulesIsDecryptedWithTheEnginesCa) {
    ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})"), OSTREVO_OK);
    const auto caPem = engine->caCertificate();
    ASSERT_TRUE(caPem.has_value());

    OriginServer origin(true);
    ProxyClient client(engine->port());
    std::string error;
    ASSERT_TRUE(client.connectTls("localhost", origin.port(), *caPem, &error)) << error;
    for (const char* path : {"/gzip", "/chunked"}) {
        const auto result = client.requestInTunnel("GET", path, "localhost:" + std::to_string(origin.port()));
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.status, 200);
    }
    const auto entry = waitForEntry("/chunked");
    ASSERT_FALSE(entry.is_null());
    EXPECT_EQ(entry["scheme"], "https");
    EXPECT_EQ(entry["host"], "localhost");
    EXPECT_EQ(entry["request"]["url"], "https://localhost:" + std::to_string(origin.port()) + "/chunked");
    EXPECT_EQ(bodyOf(fullEntry(entry)["response"]), "chunk-one;chunk-two;chunk-three");
    for (const auto& e : snapshot())
        EXPECT_NE(e["request"]["method"], "CONNECT") << "an intercepted tunnel records only what is inside";

    // The decoded body of the gzip exchange, through the shared decoder.
    const auto gz = waitForEntry("/gzip");
    const auto decoded = engine->decodeEntryBody(gz["id"].get<std::string>());
    ASSERT_TRUE(decoded.has_value());
    const auto d = json::parse(*decoded);
    for (const char* key : {"label", "text", "is_json", "is_binary"})
        EXPECT_TRUE(d.contains(key)) << key;
}

TEST_F(EngineTest, OriginWithAnUntrustedCertificateGets502ThatSaysWhy) {
    // A second engine that does not trust the test origin's CA.
    const auto otherDir = makeTempDir("untrusting");
    auto strict = startEngine(otherDir, false);
    ASSERT_EQ(strict->setMitmRules(R"({"mode":"all_except_patterns","patterns":[]})"), OSTREVO_OK);
    OriginServer origin(true);
    ProxyClient client(strict->port());
    std::string error;
    ASSERT_TRUE(client.connectTls("localhost", origin.port(), *strict->caCertificate(), &error)) << error;
    const auto result = client.requestInTunnel("GET", "/hello", "localhost:" + std::to_string(origin.port()));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.status, 502);
    EXPECT_EQ(result.body.rfind("Quenloft: TLS certificate verification failed for localhost: ", 0), 0u)
        << result.body;

    const auto list =
        waitForSnapshot([&] { return strict->filteredTraffic(); },
                        [](const json& l) { return !l.empty() && l[0].contains("duration_ms"); });
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["response"]["status_code"], 502);
    strict.reset();
    std::filesystem::remove_all(otherDir);
}

TEST_F(EngineTest, OriginSignedByTheUsersOwnCaVerifiesOnceThatCaIsTrusted) {
    // An engine that trusts the system store only; the origin's CA reaches it through the trust call alone.
    const auto otherDir = makeTempDir("own-ca");
    auto strict = startEngine(otherDir, false);
    ASSERT_EQ(strict->setMitmRules(R"({"mode":"all_except_patterns","patterns":[]})"), OSTREVO_OK);
    ASSERT_EQ(core::resetRequestExecutorTls(""), OSTREVO_OK);
    const auto get = [&](const OriginServer& origin) {
        ProxyClient client(strict->port());
        std::string error;
        EXPECT_TRUE(client.connectTls("localhost", origin.port(), *strict->caCertificate(), &error)) << error;
        return client.requestInTunnel("GET", "/hello", "localhost:" + std::to_string(origin.port()));
    };
    const auto executed = [&](const OriginServer& origin) {
        const json request{{"method", "GET"},
                           {"url", origin.base() + "/hello"},
                           {"path", "/hello"},
                           {"version", "HTTP/1.1"},
                           {"headers", json::object()},
                           {"body", json::array()},
                           {"timestamp", 1700000000000ULL}};
        return json::parse(strict->executeRequest(request.dump(), 10));
    };

    OriginServer before(true);
    const auto refused = get(before);
    ASSERT_TRUE(refused.ok) << refused.error;
    EXPECT_EQ(refused.status, 502);
    EXPECT_EQ(refused.reason, "Untrusted Certificate");
    EXPECT_EQ(refused.body,
              "Quenloft: TLS certificate verification failed for localhost: unable to get local "
              "issuer certificate. If localhost uses a certificate authority of your own, add it in "
              "Setup \u2192 Custom Certificates.");
    const auto list =
        waitForSnapshot([&] { return strict->filteredTraffic(); },
                        [](const json& l) { return !l.empty() && l[0].contains("duration_ms"); });
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["response"]["status_code"], 502);
    EXPECT_EQ(list[0]["response"]["status_text"], "Untrusted Certificate");
    EXPECT_TRUE(executed(before).contains("error"));

    // Garbage is refused and changes nothing; the CA given as PEM is trusted from the next connection on.
    EXPECT_EQ(strict->setUpstreamTrust("not a certificate"), OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(get(before).status, 502);
    ASSERT_EQ(strict->setUpstreamTrust(TestPki::shared().caCertPem.c_str()), OSTREVO_OK);
    const auto trusted = get(before);
    ASSERT_TRUE(trusted.ok) << trusted.error;
    EXPECT_EQ(trusted.status, 200);
    EXPECT_EQ(trusted.body, "hello world");
    const json response = executed(before);
    ASSERT_FALSE(response.contains("error")) << response.dump();
    EXPECT_EQ(response["status_code"], 200);

    // Cleared again: an origin reached afresh fails as before.
    ASSERT_EQ(strict->setUpstreamTrust(nullptr), OSTREVO_OK);
    OriginServer after(true);
    EXPECT_EQ(get(after).status, 502);
    EXPECT_TRUE(executed(after).contains("error"));
    strict.reset();
    std::filesystem::remove_all(otherDir);
}

TEST(EngineTestAnchors, TheAnchorsFileIsTheOneNamedWhenTheEngineStarted) {
    // The host's environment is read at init only: setting it later (as the app does while engine threads
    // remake their contexts) neither races with them nor changes what origins are trusted.
    const auto dir = makeTempDir("anchors");
    const auto caFile = dir / "origin-ca.pem";
    std::ofstream(caFile) << TestPki::shared().caCertPem;
    struct Case {
        const char* name;
        bool namedBeforeStart;
        int status;
    };
    for (const Case& c :
         {Case{"named before the start", true, 200}, Case{"named after the start", false, 502}}) {
        SCOPED_TRACE(c.name);
        if (c.namedBeforeStart)
            ::setenv("OSTREVO_EXTRA_CA_FILE", caFile.c_str(), 1);
        const auto engineDir = makeTempDir("anchors-engine");
        auto strict = startEngine(engineDir, false);
        ASSERT_EQ(strict->setMitmRules(R"({"mode":"all_except_patterns","patterns":[]})"), OSTREVO_OK);
        ::setenv("OSTREVO_EXTRA_CA_FILE", caFile.c_str(), 1);
        // Makes the engine's origin context again.
        ASSERT_EQ(strict->setUpstreamTrust(nullptr), OSTREVO_OK);
        OriginServer origin(true);
        ProxyClient client(strict->port());
        std::string error;
        ASSERT_TRUE(client.connectTls("localhost", origin.port(), *strict->caCertificate(), &error)) << error;
        const auto result =
            client.requestInTunnel("GET", "/hello", "localhost:" + std::to_string(origin.port()));
        ::unsetenv("OSTREVO_EXTRA_CA_FILE");
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.status, c.status);
        strict.reset();
        std::filesystem::remove_all(engineDir);
    }
    std::filesystem::remove_all(dir);
}

TEST_F(EngineTest, ClientRejectingTheLeafLeavesAnSslFailureEntry) {
    ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})"), OSTREVO_OK);
    OriginServer origin(true);
    ProxyClient client(engine->port());
    // The client trusts only the origin's CA, not the engine's.
    EXPECT_FALSE(client.connectTls("localhost", origin.port(), TestPki::shared().caCertPem));
    const auto entry = waitForEntry("localhost:" + std::to_string(origin.port()));
    ASSERT_FALSE(entry.is_null());
    EXPECT_EQ(validateEntry(entry), "");
    EXPECT_EQ(entry["request"]["method"], "CONNECT");
    EXPECT_EQ(entry["response"]["status_code"], 0);
    EXPECT_EQ(entry["response"]["status_text"].get<std::string>().rfind("SSL handshake failed: ", 0), 0u)
        << entry["response"]["status_text"];
}

// A TLS ClientHello for host, as a client's first flight.
std::string clientHello(const std::string& host) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, in, out);
    SSL_set_tlsext_host_name(ssl, host.c_str());
    SSL_set_connect_state(ssl);
    SSL_do_handshake(ssl); // stops for the server's answer
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    std::string hello(data, static_cast<std::size_t>(size));
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    return hello;
}

// A client that leaves in the middle of the handshake is recorded as having done so, not the server.
TEST_F(EngineTest, ClientLeavingTheHandshakeIsRecordedAsTheClientsDoing) {
    struct LeaveCase {
        const char* what;
        bool reset; // closes with a reset rather than an orderly end
    };
    ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})"), OSTREVO_OK);
    OriginServer origin(true);
    for (const auto& c : {LeaveCase{"closes", false}, LeaveCase{"resets", true}}) {
        SCOPED_TRACE(c.what);
        const std::string authority = "localhost:" + std::to_string(origin.port());
        boost::asio::io_context io;
        auto client = connectTo(io, engine->port());
        boost::asio::write(client, boost::asio::buffer("CONNECT " + authority +
                                                       " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
        std::string answer;
        ASSERT_TRUE(readUntil(client, answer, "\r\n\r\n"));
        ASSERT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
        answer.clear();
        boost::asio::write(client, boost::asio::buffer(clientHello("localhost")));
        // The engine's answer to the hello: it is inside the handshake when the client goes.
        ASSERT_TRUE(readUntil(client, answer, std::string_view("\x16\x03", 2)));
        if (c.reset)
            client.set_option(boost::asio::socket_base::linger(true, 0));
        client.close();
        const auto entry = waitForEntry(
            authority, [&](const json& e) { return e.contains("duration_ms") && e.contains("response"); });
        ASSERT_FALSE(entry.is_null());
        EXPECT_EQ(validateEntry(entry), "");
        EXPECT_EQ(entry["request"]["method"], "CONNECT");
        EXPECT_EQ(entry["response"]["status_code"], 0);
        EXPECT_EQ(entry["response"]["status_text"],
                  "SSL handshake failed: the client closed the connection during the handshake");
        engine->clearTraffic();
    }
}

struct CipherCase {
    const char* name;
    const char* offered;  // the client's TLS 1.2 cipher list, in its order of preference
    const char* expected; // what the handshake settles on; "" when it must fail
};

void PrintTo(const CipherCase& c, std::ostream* os) {
    *os << c.name;
}

class InterceptionCipher : public EngineTest, public ::testing::WithParamInterface<CipherCase> {};

// What a scanner sees of the interception's TLS 1.2: authenticated encryption only, in the engine's order.
TEST_P(InterceptionCipher, Tls12ClientGetsAnAeadSuiteInTheEnginesOrder) {
    const auto& c = GetParam();
    ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})"), OSTREVO_OK);
    OriginServer origin(true);
    const std::string authority = "localhost:" + std::to_string(origin.port());
    boost::asio::io_context io;
    auto socket = connectTo(io, engine->port());
    const timeval tv{30, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const std::string connect = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
    boost::asio::write(socket, boost::asio::buffer(connect));
    std::string answer;
    ASSERT_TRUE(readUntil(socket, answer, "\r\n\r\n"));
    ASSERT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;

    boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
    SSL_CTX_set_max_proto_version(context.native_handle(), TLS1_2_VERSION);
    ASSERT_EQ(SSL_CTX_set_cipher_list(context.native_handle(), c.offered), 1);
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket&> tls(socket, context);
    SSL_set_tlsext_host_name(tls.native_handle(), "localhost");
    boost::system::error_code ec;
    tls.handshake(boost::asio::ssl::stream_base::client, ec);
    if (std::string_view(c.expected).empty()) {
        EXPECT_TRUE(ec) << "handshake succeeded with " << SSL_get_cipher_name(tls.native_handle());
        return;
    }
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_STREQ(SSL_get_version(tls.native_handle()), "TLSv1.2");
    EXPECT_STREQ(SSL_get_cipher_name(tls.native_handle()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterceptionCipher,
    ::testing::Values(CipherCase{"cbcOnlyFails",
                                 "ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA:ECDHE-ECDSA-AES128-SHA256:"
                                 "ECDHE-ECDSA-AES256-SHA384",
                                 ""},
                      CipherCase{"cbcListedFirstGetsTheAeadSuite",
                                 "ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384",
                                 "ECDHE-ECDSA-AES256-GCM-SHA384"},
                      CipherCase{"engineOrderBeatsTheClients",
                                 "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES128-GCM-SHA256",
                                 "ECDHE-ECDSA-AES128-GCM-SHA256"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, TlsGarbageInsideAnInterceptedTunnelEndsOnlyThatConnection) {
    ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})"), OSTREVO_OK);
    OriginServer origin(true);
    ProxyClient bad(engine->port());
    ASSERT_TRUE(
        bad.sendRaw("CONNECT localhost:" + std::to_string(origin.port()) + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto answer = bad.readSome();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u);
    ASSERT_TRUE(bad.sendRaw(std::string("\x16\x03\x01\x00\x05garbagegarbage", 19)));
    EXPECT_TRUE(bad.closedByPeer());

    ProxyClient good(engine->port());
    std::string error;
    ASSERT_TRUE(good.connectTls("localhost", origin.port(), *engine->caCertificate(), &error)) << error;
    EXPECT_EQ(good.requestInTunnel("GET", "/hello", "localhost:" + std::to_string(origin.port())).body,
              "hello world");
}

TEST(CertificateAuthorityOnDisk, SameCaAcrossTwoEnginesOnOneDataFolder) {
    const auto dir = makeTempDir("ca");
    std::string firstPem;
    {
        auto first = startEngine(dir);
        firstPem = first->caCertificate().value_or("");
    }
    auto second = startEngine(dir);
    EXPECT_FALSE(firstPem.empty());
    EXPECT_EQ(second->caCertificate().value_or(""), firstPem);
    EXPECT_EQ(firstPem.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
    EXPECT_EQ(firstPem.find("PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(subjectCn(firstPem), "Quenloft CA");
    EXPECT_EQ(readFile(dir / "ca-cert.pem"), firstPem);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "ca-key.pem").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    second.reset();
    std::filesystem::remove_all(dir);
}

TEST(InterceptionRules, AcceptedRulesAreWrittenAndInvalidOnesKeepThePrevious) {
    const auto dir = makeTempDir("rules");
    core::Engine engine;
    const auto path = dir / "ssl_mitm_rules.json";
    ASSERT_EQ(engine.setMitmRulesPath(path.c_str()), OSTREVO_OK);
    EXPECT_EQ(engine.mitmRules(), R"({"mode":"include_only","patterns":[]})");
    const std::string rules = R"({"mode":"all_except_patterns","patterns":[" Api.Example.test ","a","a"]})";
    EXPECT_EQ(engine.setMitmRules(rules.c_str()), OSTREVO_OK);
    EXPECT_EQ(engine.mitmRules(), rules);
    EXPECT_EQ(readFile(path), rules);
    for (const char* bad : {"{", R"({"mode":"sometimes","patterns":[]})", R"({"mode":"include_only"})",
                            R"({"mode":"include_only","patterns":[1]})"})
        EXPECT_EQ(engine.setMitmRules(bad), OSTREVO_ERR_INVALID_ARGUMENT) << bad;
    EXPECT_EQ(engine.setMitmRules(nullptr), OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(engine.mitmRules(), rules);
    // A new engine reading the same path answers with the stored rules at once.
    core::Engine again;
    again.setMitmRulesPath(path.c_str());
    EXPECT_EQ(again.mitmRules(), rules);
    std::filesystem::remove_all(dir);
}

} // namespace

namespace {

// A TLS origin that closes each connection after one answer and notes whether each handshake resumed.
class ClosingTlsOrigin {
public:
    ClosingTlsOrigin()
        : context_(boost::asio::ssl::context::tls_server),
          acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        const auto& pki = TestPki::shared();
        context_.use_certificate_chain(boost::asio::buffer(pki.leafCertPem));
        context_.use_private_key(boost::asio::buffer(pki.leafKeyPem), boost::asio::ssl::context::pem);
        thread_ = std::thread([this] { serve(); });
    }
    ~ClosingTlsOrigin() {
        boost::system::error_code ec;
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    std::vector<bool> resumed() const {
        std::lock_guard lock(mutex_);
        return resumed_;
    }

private:
    // Each connection on a thread of its own: the engine may hold one open that it has not used yet.
    void serve() {
        for (;;) {
            auto socket = std::make_shared<boost::asio::ip::tcp::socket>(io_);
            boost::system::error_code ec;
            acceptor_.accept(*socket, ec);
            if (ec)
                break;
            const timeval tv{10, 0};
            ::setsockopt(socket->native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            connections_.emplace_back([this, socket] { answer(*socket); });
        }
        for (auto& t : connections_)
            t.join();
    }

    void answer(boost::asio::ip::tcp::socket& socket) {
        boost::system::error_code ec;
        boost::asio::ssl::stream<boost::asio::ip::tcp::socket&> tls(socket, context_);
        tls.handshake(boost::asio::ssl::stream_base::server, ec);
        if (ec)
            return;
        {
            std::lock_guard lock(mutex_);
            resumed_.push_back(SSL_session_reused(tls.native_handle()) == 1);
        }
        std::string head;
        boost::asio::read_until(tls, boost::asio::dynamic_buffer(head), "\r\n\r\n", ec);
        boost::asio::write(tls,
                           boost::asio::buffer(std::string_view(
                               "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")),
                           ec);
        tls.shutdown(ec);
    }

    boost::asio::io_context io_;
    boost::asio::ssl::context context_;
    boost::asio::ip::tcp::acceptor acceptor_;
    mutable std::mutex mutex_;
    std::vector<bool> resumed_;
    std::vector<std::thread> connections_; // touched by the accepting thread only
    std::thread thread_;
};

// A client trusting the engine's CA, held to one TLS version when given one.
boost::asio::ssl::context interceptedClientContext(const std::string& caPem, int version = 0) {
    boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
    context.add_certificate_authority(boost::asio::buffer(caPem));
    context.set_verify_mode(boost::asio::ssl::verify_peer);
    if (version) {
        SSL_CTX_set_min_proto_version(context.native_handle(), version);
        SSL_CTX_set_max_proto_version(context.native_handle(), version);
    }
    return context;
}

// A connection through a CONNECT tunnel of the engine to authority, its answer read; failure says why not.
boost::asio::ip::tcp::socket openTunnel(boost::asio::io_context& io, std::uint16_t enginePort,
                                        const std::string& authority, std::string& failure) {
    auto socket = connectTo(io, enginePort);
    const timeval tv{30, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    boost::asio::write(socket,
                       boost::asio::buffer("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
    std::string answer;
    if (!readUntil(socket, answer, "\r\n\r\n") || answer.rfind("HTTP/1.1 200 ", 0) != 0)
        failure = "tunnel not opened: " + answer;
    return socket;
}

// A TLS client on an intercepted tunnel to authority (a localhost one), its handshake done, offering session
// when given one; failure() says what went wrong, or nothing.
class InterceptedTlsClient {
public:
    InterceptedTlsClient(std::uint16_t enginePort, const std::string& authority,
                         boost::asio::ssl::context& context, SSL_SESSION* session = nullptr)
        : socket_(openTunnel(io_, enginePort, authority, failure_)), tls_(socket_, context) {
        if (!failure_.empty())
            return;
        SSL_set_tlsext_host_name(tls_.native_handle(), "localhost");
        if (session)
            SSL_set_session(tls_.native_handle(), session);
        boost::system::error_code ec;
        tls_.handshake(boost::asio::ssl::stream_base::client, ec);
        if (ec)
            failure_ = "handshake failed: " + ec.message();
    }
    const std::string& failure() const { return failure_; }
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>& tls() { return tls_; }
    // A GET that asks to close, and what came back up to the origin's "ok" body: read whole before the end,
    // so the tickets sent after the handshake are taken in.
    std::string getAndClose(const std::string& path, const std::string& authority) {
        boost::asio::write(tls_, boost::asio::buffer("GET " + path + " HTTP/1.1\r\nHost: " + authority +
                                                     "\r\nConnection: close\r\n\r\n"));
        std::string response;
        boost::system::error_code ec;
        boost::asio::read_until(tls_, boost::asio::dynamic_buffer(response), "\r\n\r\nok", ec);
        return response;
    }

private:
    boost::asio::io_context io_;
    std::string failure_;
    boost::asio::ip::tcp::socket socket_;
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket&> tls_;
};

// TLS on a tunnel's socket through memory buffers, so that a test sees what each read from the socket brought:
// the answer's bytes it decrypted, and whether the closing alert came with them.
class SocketReadsTlsClient {
public:
    SocketReadsTlsClient(boost::asio::ip::tcp::socket& socket, boost::asio::ssl::context& context)
        : socket_(socket), ssl_(SSL_new(context.native_handle())), in_(BIO_new(BIO_s_mem())),
          out_(BIO_new(BIO_s_mem())) {
        SSL_set_bio(ssl_, in_, out_);
        SSL_set_tlsext_host_name(ssl_, "localhost");
        SSL_set_connect_state(ssl_);
    }
    ~SocketReadsTlsClient() { SSL_free(ssl_); }
    SocketReadsTlsClient(const SocketReadsTlsClient&) = delete;
    SocketReadsTlsClient& operator=(const SocketReadsTlsClient&) = delete;

    bool handshake() {
        for (;;) {
            const int r = SSL_do_handshake(ssl_);
            flush();
            if (r == 1)
                return true;
            if (SSL_get_error(ssl_, r) != SSL_ERROR_WANT_READ || readSocket() <= 0)
                return false;
        }
    }
    void write(const std::string& data) {
        SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
        flush();
    }
    // One read from the socket, all it brought decrypted into plain; the bytes read (0 at its end).
    long readSocket(std::string* plain = nullptr) {
        std::vector<char> raw(1 << 20);
        const auto n = ::recv(socket_.native_handle(), raw.data(), raw.size(), 0);
        if (n > 0)
            BIO_write(in_, raw.data(), static_cast<int>(n));
        if (plain) {
            char piece[16384];
            int r;
            while ((r = SSL_read(ssl_, piece, sizeof piece)) > 0)
                plain->append(piece, static_cast<std::size_t>(r));
            flush();
        }
        return n;
    }
    bool alertReceived() const { return (SSL_get_shutdown(ssl_) & SSL_RECEIVED_SHUTDOWN) != 0; }

private:
    void flush() {
        char chunk[16384];
        int n;
        while ((n = BIO_read(out_, chunk, sizeof chunk)) > 0)
            boost::asio::write(socket_, boost::asio::buffer(chunk, static_cast<std::size_t>(n)));
    }

    boost::asio::ip::tcp::socket& socket_;
    SSL* ssl_;
    BIO* in_;
    BIO* out_;
};

// Whether text holds a whole answer: its head, and its body up to its Content-Length, its last chunk, or
// (with neither, ending with the connection) untilClose bytes.
bool wholeAnswer(const std::string& text, std::size_t untilClose = 0) {
    const auto bodyAt = text.find("\r\n\r\n");
    if (bodyAt == std::string::npos)
        return false;
    const std::string head = text.substr(0, bodyAt + 2);
    if (head.find("\r\nTransfer-Encoding: chunked\r\n") != std::string::npos)
        return text.size() >= bodyAt + 9 && text.ends_with("\r\n0\r\n\r\n");
    std::size_t length = untilClose;
    const auto at = head.find("\r\nContent-Length: ");
    if (at != std::string::npos)
        length = std::stoul(head.substr(at + 18));
    return text.size() >= bodyAt + 4 + length;
}

// An answer's body as its reader takes it: chunks joined, or as it came.
std::string answerBody(const std::string& answer) {
    const auto bodyAt = answer.find("\r\n\r\n");
    std::string rest = answer.substr(bodyAt + 4);
    if (answer.substr(0, bodyAt + 2).find("\r\nTransfer-Encoding: chunked\r\n") == std::string::npos)
        return rest;
    std::string body;
    std::size_t at = 0;
    for (;;) {
        const auto line = rest.find("\r\n", at);
        const auto size = std::stoul(rest.substr(at, line - at), nullptr, 16);
        if (size == 0)
            return body;
        body += rest.substr(line + 2, size);
        at = line + 2 + size + 2;
    }
}

} // namespace

// A client that reconnects to an intercepted host offers the session it was given and pays no full handshake
// again; the engine's new connection to the origin, which closed the first, resumes its own session likewise.
TEST_F(EngineTest, AReconnectingClientResumesItsSessionAndSoDoesTheUpstreamConnection) {
    ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})"), OSTREVO_OK);
    ClosingTlsOrigin origin;
    const std::string authority = "localhost:" + std::to_string(origin.port());
    auto context = interceptedClientContext(*engine->caCertificate());
    SSL_SESSION* session = nullptr;
    std::vector<bool> clientResumed;
    for (int round = 0; round < 2; ++round) {
        InterceptedTlsClient client(engine->port(), authority, context, session);
        ASSERT_EQ(client.failure(), "");
        auto& tls = client.tls();
        // The session is kept before an end without a closing alert would mark it unusable.
        const std::string response = client.getAndClose("/once", authority);
        EXPECT_NE(response.find("\r\n\r\nok"), std::string::npos) << response;
        clientResumed.push_back(SSL_session_reused(tls.native_handle()) == 1);
        // A copy, as a client's session cache keeps it: the library marks the connection's own session
        // unusable when the connection ends without a closing alert.
        if (session)
            SSL_SESSION_free(session);
        session = SSL_SESSION_dup(SSL_get0_session(tls.native_handle()));
    }
    if (session)
        SSL_SESSION_free(session);
    EXPECT_EQ(origin.resumed(), (std::vector<bool>{false, true}))
        << "the engine's handshakes with the origin";
}

// A client reconnecting again and again resumes each time with the session its last connection left it, and
// that session arrives no later than the answer it read: a TLS 1.3 client gets a fresh ticket on every
// connection, resumed or not (each ticket is meant for one use); a TLS 1.2 client keeps the one it was given.
TEST_F(EngineTest, EachReconnectionResumesWithTheSessionTheLastConnectionLeft) {
    ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})"), OSTREVO_OK);
    ClosingTlsOrigin origin;
    const std::string authority = "localhost:" + std::to_string(origin.port());
    const struct {
        int version;
        bool freshTicketEachTime;
    } cases[] = {{TLS1_3_VERSION, true}, {TLS1_2_VERSION, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version == TLS1_3_VERSION ? "TLS 1.3" : "TLS 1.2");
        auto context = interceptedClientContext(*engine->caCertificate(), c.version);
        SSL_SESSION* session = nullptr;
        std::vector<bool> resumed;
        std::vector<std::string> tickets;
        for (int round = 0; round < 3; ++round) {
            InterceptedTlsClient client(engine->port(), authority, context, session);
            ASSERT_EQ(client.failure(), "");
            auto& tls = client.tls();
            const std::string response = client.getAndClose("/again", authority);
            EXPECT_NE(response.find("\r\n\r\nok"), std::string::npos) << response;
            resumed.push_back(SSL_session_reused(tls.native_handle()) == 1);
            if (session)
                SSL_SESSION_free(session);
            session = SSL_SESSION_dup(SSL_get0_session(tls.native_handle()));
            ASSERT_TRUE(session);
            const unsigned char* ticket = nullptr;
            std::size_t length = 0;
            SSL_SESSION_get0_ticket(session, &ticket, &length);
            tickets.emplace_back(reinterpret_cast<const char*>(ticket), length);
            EXPECT_FALSE(tickets.back().empty()) << "round " << round;
        }
        if (session)
            SSL_SESSION_free(session);
        EXPECT_EQ(resumed, (std::vector<bool>{false, true, true}));
        if (c.freshTicketEachTime) {
            EXPECT_NE(tickets[1], tickets[0]);
            EXPECT_NE(tickets[2], tickets[1]);
        }
    }
}

// Messages whose head and body fill records to odd lengths, both ways through one intercepted connection kept
// alive: around a record's size (joined with their head or not), and past what one write encrypts. The client
// reads the bytes the origin sent, and the origin echoes the bytes the client sent.
TEST_F(EngineTest, InterceptedMessagesAroundRecordSizesArriveWholeBothWays) {
    ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})"), OSTREVO_OK);
    OriginServer origin(true);
    const std::string authority = "localhost:" + std::to_string(origin.port());
    ProxyClient client(engine->port());
    std::string error;
    ASSERT_TRUE(client.connectTls("localhost", origin.port(), *engine->caCertificate(), &error)) << error;
    for (const std::size_t size : {std::size_t{1}, std::size_t{16200}, std::size_t{16300}, std::size_t{16384},
                                   std::size_t{16385}, std::size_t{65536}, std::size_t{70001}}) {
        SCOPED_TRACE(size);
        const auto down = client.requestInTunnel("GET", "/bytes/" + std::to_string(size), authority);
        ASSERT_TRUE(down.ok) << down.error;
        EXPECT_EQ(down.status, 200);
        EXPECT_TRUE(down.body == deterministicBytes(size)) << down.body.size() << " bytes";

        const std::string sent = deterministicBytes(size);
        const auto up = client.rawRequest("POST /echo HTTP/1.1\r\nHost: " + authority +
                                          "\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + sent);
        ASSERT_TRUE(up.ok) << up.error;
        EXPECT_EQ(up.status, 200);
        EXPECT_TRUE(up.body == sent) << up.body.size() << " bytes";
    }
    EXPECT_EQ(origin.connectionsAccepted(), 1) << "every exchange on the one origin connection";
}

// An intercepted connection that its last exchange closes ends with the engine's closing alert after the whole
// answer, whether or not the client sent more after its request: the client reads every byte and an orderly end,
// never a reset.
TEST_F(EngineTest, AClosedInterceptedConnectionEndsWithTheAlertAfterTheWholeAnswer) {
    ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})"), OSTREVO_OK);
    OriginServer origin(true);
    const std::string authority = "localhost:" + std::to_string(origin.port());
    const std::string request = "GET /bytes/70001 HTTP/1.1\r\nHost: " + authority + "\r\nConnection: close\r\n\r\n";
    auto context = interceptedClientContext(*engine->caCertificate());
    const struct {
        const char* name;
        std::string after; // sent with the request
    } cases[] = {
        {"nothing after the request", ""},
        {"another request after it", "GET /bytes/5 HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InterceptedTlsClient client(engine->port(), authority, context);
        ASSERT_EQ(client.failure(), "");
        auto& tls = client.tls();
        boost::system::error_code ec;
        boost::asio::write(tls, boost::asio::buffer(request + c.after), ec);
        ASSERT_FALSE(ec) << ec.message();
        std::string all;
        boost::asio::read(tls, boost::asio::dynamic_buffer(all), ec);
        EXPECT_EQ(ec, boost::asio::error::eof) << "not an orderly end: " << ec.message();
        const auto bodyAt = all.find("\r\n\r\n");
        ASSERT_NE(bodyAt, std::string::npos) << all.substr(0, 200);
        EXPECT_EQ(all.rfind("HTTP/1.1 200 ", 0), 0u) << all.substr(0, 200);
        EXPECT_TRUE(all.substr(bodyAt + 4) == deterministicBytes(70001)) << all.size() - bodyAt - 4 << " bytes";
        // The client's own alert goes out and the engine's is already in: its shutdown completes.
        tls.shutdown(ec);
        EXPECT_TRUE(!ec || ec == boost::asio::error::eof) << ec.message();
    }
}

// The last answer on an intercepted connection carries the engine's closing alert in the same socket write as
// its final bytes: the read from the socket that completes the answer also brings the alert, and then the
// connection ends. Answers the engine writes whole: one joined with its head, one without a body, and its own
// error answer; and answers relayed as they arrive: a body longer than one read from the origin, one past the
// relay's buffer, a chunked one (its last chunk carries the alert), and chunks passed to an HTTP/1.0 client
// up to the end.
TEST_F(EngineTest, TheLastAnswerOnAnInterceptedConnectionArrivesWithTheClosingAlert) {
    ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})"), OSTREVO_OK);
    OriginServer origin(true);
    const std::string authority = "localhost:" + std::to_string(origin.port());
    auto context = interceptedClientContext(*engine->caCertificate());
    const struct {
        const char* path;
        const char* version;
        const char* status;
        std::string body;
    } cases[] = {
        {"/bytes/700", "HTTP/1.1", "HTTP/1.1 200 ", deterministicBytes(700)},
        {"/status/204", "HTTP/1.1", "HTTP/1.1 204 ", ""},
        {"/garbage", "HTTP/1.1", "HTTP/1.1 502 ", ""},
        {"/bytes/70001", "HTTP/1.1", "HTTP/1.1 200 ", deterministicBytes(70001)},
        {"/bytes/1500000", "HTTP/1.1", "HTTP/1.1 200 ", deterministicBytes(1500000)},
        {"/chunked", "HTTP/1.1", "HTTP/1.1 200 ", "chunk-one;chunk-two;chunk-three"},
        {"/chunked", "HTTP/1.0", "HTTP/1.1 200 ", "chunk-one;chunk-two;chunk-three"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.path);
        boost::asio::io_context io;
        std::string failure;
        auto socket = openTunnel(io, engine->port(), authority, failure);
        ASSERT_EQ(failure, "");
        SocketReadsTlsClient client(socket, context);
        ASSERT_TRUE(client.handshake());
        client.write(std::string("GET ") + c.path + " " + c.version + "\r\nHost: " + authority +
                     "\r\nConnection: close\r\n\r\n");
        std::string answer;
        while (!wholeAnswer(answer, c.body.size()))
            ASSERT_GT(client.readSocket(&answer), 0)
                << "ended before the whole answer: " << answer.substr(0, 200);
        EXPECT_TRUE(client.alertReceived()) << "the answer's final bytes came without the closing alert";
        EXPECT_EQ(answer.rfind(c.status, 0), 0u) << answer.substr(0, 200);
        if (!c.body.empty())
            EXPECT_TRUE(answerBody(answer) == c.body) << answer.substr(0, 200);
        std::string after;
        long got;
        while ((got = client.readSocket(&after)) > 0) {
        }
        EXPECT_EQ(got, 0) << "not an orderly end";
        EXPECT_EQ(after, "") << "nothing follows the alert";
    }
}
