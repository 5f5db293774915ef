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
    const char* version;  // the only version the client speaks: "TLSv1.2" or "TLSv1.3"
    const char* offered;  // the client's cipher list (TLS 1.3: its suites), in its order of preference
    const char* expected; // what the handshake settles on; "" when it must fail
};

void PrintTo(const CipherCase& c, std::ostream* os) {
    *os << c.name;
}

class InterceptionCipher : public EngineTest, public ::testing::WithParamInterface<CipherCase> {};

// What a scanner sees of the interception's TLS: authenticated encryption only, in the engine's order, which
// puts AES-128 with SHA-256 first in TLS 1.3 too (a browser's own first choice).
TEST_P(InterceptionCipher, ClientGetsAnAeadSuiteInTheEnginesOrder) {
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
    const bool tls13 = std::string_view(c.version) == "TLSv1.3";
    const int version = tls13 ? TLS1_3_VERSION : TLS1_2_VERSION;
    SSL_CTX_set_min_proto_version(context.native_handle(), version);
    SSL_CTX_set_max_proto_version(context.native_handle(), version);
    if (tls13)
        ASSERT_EQ(SSL_CTX_set_ciphersuites(context.native_handle(), c.offered), 1);
    else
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
    EXPECT_STREQ(SSL_get_version(tls.native_handle()), c.version);
    EXPECT_STREQ(SSL_get_cipher_name(tls.native_handle()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterceptionCipher,
    ::testing::Values(CipherCase{"cbcOnlyFails", "TLSv1.2",
                                 "ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA:ECDHE-ECDSA-AES128-SHA256:"
                                 "ECDHE-ECDSA-AES256-SHA384",
                                 ""},
                      CipherCase{"cbcListedFirstGetsTheAeadSuite", "TLSv1.2",
                                 "ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384",
                                 "ECDHE-ECDSA-AES256-GCM-SHA384"},
                      CipherCase{"engineOrderBeatsTheClients", "TLSv1.2",
                                 "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES128-GCM-SHA256",
                                 "ECDHE-ECDSA-AES128-GCM-SHA256"},
                      CipherCase{"tls13LibraryDefaultOrderGetsAes128", "TLSv1.3",
                                 "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256",
                                 "TLS_AES_128_GCM_SHA256"},
                      CipherCase{"tls13EngineOrderBeatsTheClients", "TLSv1.3",
                                 "TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384",
                                 "TLS_AES_256_GCM_SHA384"},
                      CipherCase{"tls13ChachaAloneIsServed", "TLSv1.3", "TLS_CHACHA20_POLY1305_SHA256",
                                 "TLS_CHACHA20_POLY1305_SHA256"}),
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
