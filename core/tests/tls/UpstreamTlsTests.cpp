#include "tls/UpstreamTls.h"

#include "tls/CertificateAuthority.h"

#include "TlsTestSupport.h"

namespace ostrevo::core {
namespace {

using namespace ostrevo::core::testing;

// An origin whose certificate comes from a CA that nothing trusts unless the test says so.
class UpstreamTlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        originCa_ = CertificateAuthority::loadOrCreate(caDir_.path(), &error);
        ASSERT_TRUE(originCa_) << error;
        origin_ = originCa_->serverContextFor("origin.test");
        ASSERT_TRUE(origin_);
    }
    fs::path caFile() const { return caDir_.path() / "ca-cert.pem"; }

    TempDir caDir_;
    std::shared_ptr<CertificateAuthority> originCa_;
    std::shared_ptr<boost::asio::ssl::context> origin_;
};

TEST_F(UpstreamTlsTest, UntrustedOriginFailsWithTheVerificationReason) {
    auto client = makeUpstreamClientContext();
    ASSERT_TRUE(client);
    HandshakeOutcome out = handshake(*origin_, *client, "origin.test");
    ASSERT_TRUE(out.clientError);
    const std::string prefix = "certificate verify failed: ";
    EXPECT_EQ(out.clientDetail.rfind(prefix, 0), 0u) << out.clientDetail;
    EXPECT_GT(out.clientDetail.size(), prefix.size()) << "a reason follows";
    EXPECT_TRUE(out.serverError) << "the origin sees the handshake aborted";
}

TEST_F(UpstreamTlsTest, ExtraCaFileOrPemMakesTheOriginTrusted) {
    {
        auto client = makeUpstreamClientContext({}, caFile().string());
        ASSERT_TRUE(client);
        HandshakeOutcome out = handshake(*origin_, *client, "origin.test");
        EXPECT_FALSE(out.clientError) << out.clientDetail;
        EXPECT_EQ(out.sniSeenByServer, "origin.test");
        EXPECT_EQ(out.alpn, "http/1.1");
    }
    {
        auto client = makeUpstreamClientContext(originCa_->certificatePem());
        ASSERT_TRUE(client);
        HandshakeOutcome out = handshake(*origin_, *client, "ORIGIN.test.");
        EXPECT_FALSE(out.clientError) << out.clientDetail;
        EXPECT_EQ(out.sniSeenByServer, "ORIGIN.test") << "no trailing dot in SNI";
    }
}

TEST_F(UpstreamTlsTest, TrustedCaStillChecksTheName) {
    auto client = makeUpstreamClientContext(originCa_->certificatePem());
    ASSERT_TRUE(client);
    HandshakeOutcome out = handshake(*origin_, *client, "other.test");
    ASSERT_TRUE(out.clientError);
    EXPECT_EQ(out.clientDetail, "certificate verify failed: hostname mismatch");

    // An IP literal is checked as an address and never sent as SNI.
    auto ipOrigin = originCa_->serverContextFor("127.0.0.1");
    ASSERT_TRUE(ipOrigin);
    out = handshake(*ipOrigin, *client, "127.0.0.1");
    EXPECT_FALSE(out.clientError) << out.clientDetail;
    EXPECT_EQ(out.sniSeenByServer, "");
}

TEST_F(UpstreamTlsTest, ExtraPemWithoutCertificateIsRefused) {
    EXPECT_EQ(makeUpstreamClientContext("no certificate here"), nullptr);
}

TEST(UpstreamTlsPrepare, RefusesHostsThatCannotBeChecked) {
    auto client = makeUpstreamClientContext();
    ASSERT_TRUE(client);
    for (const std::string& host : {std::string(), std::string("[]"), std::string("a\0b", 3)}) {
        SSL* ssl = SSL_new(client->native_handle());
        std::string error;
        EXPECT_FALSE(prepareUpstreamSsl(ssl, host, &error));
        EXPECT_FALSE(error.empty());
        SSL_free(ssl);
    }
}

// A server that is not speaking TLS: the failure is a handshake failure, not a verification one.
TEST(UpstreamTlsFailure, NonTlsServerIsAHandshakeFailure) {
    namespace asio = boost::asio;
    using tcp = asio::ip::tcp;
    auto context = makeUpstreamClientContext();
    ASSERT_TRUE(context);
    asio::io_context ioc;
    tcp::acceptor acceptor(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    tcp::socket serverSide(ioc);
    const std::string garbage = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
    acceptor.async_accept(serverSide, [&](boost::system::error_code ec) {
        if (!ec)
            asio::async_write(serverSide, asio::buffer(garbage), [&](boost::system::error_code, size_t) {
                serverSide.shutdown(tcp::socket::shutdown_send);
            });
    });
    asio::ssl::stream<tcp::socket> client(ioc, *context);
    std::string error;
    ASSERT_TRUE(prepareUpstreamSsl(client.native_handle(), "origin.test", &error)) << error;
    boost::system::error_code result;
    std::string detail;
    client.next_layer().async_connect(acceptor.local_endpoint(), [&](boost::system::error_code ec) {
        ASSERT_FALSE(ec);
        client.async_handshake(asio::ssl::stream_base::client, [&](boost::system::error_code hec) {
            result = hec;
            detail = describeTlsFailure(client.native_handle(), hec);
            client.next_layer().close();
            serverSide.close();
        });
    });
    ioc.run_for(std::chrono::seconds(60));
    ASSERT_TRUE(result);
    EXPECT_FALSE(detail.empty());
    EXPECT_EQ(detail.find("certificate verify failed"), std::string::npos) << detail;
    EXPECT_EQ(detail.find("error:"), std::string::npos) << "no library error-code prefix: " << detail;
    for (const char* word : {"Timeout", "Network"})
        EXPECT_EQ(detail.find(word), std::string::npos) << detail;
}

TEST(UpstreamTlsFailure, ClosedConnectionIsDescribedPlainly) {
    EXPECT_EQ(describeTlsFailure(nullptr, boost::asio::ssl::error::stream_truncated),
              "connection closed by the server during the handshake");
    EXPECT_EQ(describeTlsFailure(nullptr, boost::asio::error::connection_reset),
              "connection reset by the server during the handshake");
}

} // namespace
} // namespace ostrevo::core
