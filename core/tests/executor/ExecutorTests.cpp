// The request executor against real loopback origins: what reaches the origin, and what the app gets back.
#include "executor/RequestExecutor.h"

#include "base/Limits.h"
#include "ostrevo_core.h"

#include "../EngineTestFixture.h"
#include "upstream/UpstreamProxy.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

using nlohmann::json;
using namespace ostrevo;

namespace {

json requestJson(const std::string& method, const std::string& url, const json& headers = json::object(),
                 const std::string& body = {}) {
    json bytes = json::array();
    for (unsigned char c : body)
        bytes.push_back(c);
    return json{{"method", method},
                {"url", url},
                {"path", "/"},
                {"version", "HTTP/1.1"},
                {"headers", headers},
                {"body", bytes},
                {"timestamp", 1700000000000ULL}};
}

json execute(const json& request, std::uint64_t timeout = 10) {
    return json::parse(core::executeRequestJson(request.dump(), timeout));
}

std::string bodyText(const json& response) {
    std::string out;
    for (const auto& b : response.at("body"))
        out.push_back(static_cast<char>(b.get<int>()));
    return out;
}

std::string lowerHead(std::string head) {
    for (auto& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return head;
}

class ExecutorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(core::resetRequestExecutorTls(test::TestPki::shared().caCertPem), OSTREVO_OK);
    }
};

TEST_F(ExecutorTest, SendsTheRequestAsGivenAndReturnsTheResponse) {
    test::OriginServer origin;
    const json headers{
        {"X-Custom", "one"},       {"Host", "wrong.example"},        {"Connection", "keep-alive"},
        {"Content-Length", "999"}, {"Transfer-Encoding", "chunked"}, {"Accept", "*/*"}};
    const json response =
        execute(requestJson("POST", origin.base() + "/echo?x=1#frag", headers, "ping-body"));

    ASSERT_FALSE(response.contains("error")) << response.dump();
    EXPECT_EQ(response.at("status_code"), 200);
    EXPECT_EQ(response.at("version"), "HTTP/1.1");
    EXPECT_EQ(bodyText(response), "ping-body");
    EXPECT_TRUE(response.at("timestamp").is_number_unsigned());
    EXPECT_GT(response.at("timestamp").get<std::uint64_t>(), 1600000000000ULL);

    const auto requests = origin.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/echo?x=1");
    EXPECT_EQ(requests[0].body, "ping-body");
    const std::string head = lowerHead(requests[0].head);
    EXPECT_NE(head.find("host: 127.0.0.1:" + std::to_string(origin.port()) + "\r\n"), std::string::npos)
        << head;
    EXPECT_EQ(head.find("wrong.example"), std::string::npos);
    EXPECT_NE(head.find("content-length: 9\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("transfer-encoding"), std::string::npos);
    EXPECT_EQ(head.find("connection: keep-alive"), std::string::npos);
    EXPECT_NE(head.find("x-custom: one\r\n"), std::string::npos);
}

TEST_F(ExecutorTest, ResponsesAreReturnedAsReceived) {
    test::OriginServer origin;
    struct Case {
        std::string path;
        int status;
        std::string body;
    } cases[] = {
        {"/status/302", 302, ""}, // redirects are not followed
        {"/status/500", 500, ""}, // an error status is a response
        {"/chunked", 200, "chunk-one;chunk-two;chunk-three"},
        {"/bytes/70000", 200, test::deterministicBytes(70000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const json response = execute(requestJson("GET", origin.base() + c.path));
        ASSERT_FALSE(response.contains("error")) << response.dump();
        EXPECT_EQ(response.at("status_code"), c.status);
        EXPECT_EQ(bodyText(response), c.body);
    }
    // A gzip body stays encoded.
    const json gz = execute(requestJson("GET", origin.base() + "/gzip"));
    ASSERT_FALSE(gz.contains("error"));
    const std::string raw = bodyText(gz);
    ASSERT_GE(raw.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(raw[1]), 0x8b);
}

TEST_F(ExecutorTest, HttpsWithATrustedCertificate) {
    test::OriginServer origin(true);
    const json response = execute(requestJson("GET", origin.base() + "/hello"));
    ASSERT_FALSE(response.contains("error")) << response.dump();
    EXPECT_EQ(response.at("status_code"), 200);
    EXPECT_EQ(bodyText(response), "hello world");
}

TEST_F(ExecutorTest, UntrustedCertificateIsAVerificationFailure) {
    ASSERT_EQ(core::resetRequestExecutorTls(""), OSTREVO_OK);
    test::OriginServer origin(true);
    const json response = execute(requestJson("GET", origin.base() + "/hello"));
    ASSERT_TRUE(response.contains("error")) << response.dump();
    const std::string text = response.at("error");
    EXPECT_EQ(text.rfind("TLS certificate verification failed: ", 0), 0u) << text;
    EXPECT_TRUE(origin.requests().empty());
}

TEST_F(ExecutorTest, HandshakeWithAPlainServerFails) {
    test::OriginServer origin;
    const std::string url = "https://127.0.0.1:" + std::to_string(origin.port()) + "/hello";
    const json response = execute(requestJson("GET", url));
    const std::string text = response.at("error");
    EXPECT_EQ(text.rfind("TLS handshake failed: ", 0), 0u) << text;
}

TEST_F(ExecutorTest, TimeoutCoversTheWholeExchange) {
    test::OriginServer origin;
    const json response = execute(requestJson("GET", origin.base() + "/slow"), 1);
    EXPECT_EQ(response, json({{"error", "Timeout after 1 s"}}));
}

TEST_F(ExecutorTest, RefusedPortIsANetworkError) {
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor acceptor(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const auto port = acceptor.local_endpoint().port();
    acceptor.close();
    const json response = execute(requestJson("GET", "http://127.0.0.1:" + std::to_string(port) + "/"));
    const std::string text = response.at("error");
    EXPECT_EQ(text.rfind("Network error: ", 0), 0u) << text;
    EXPECT_NE(text.find("refused"), std::string::npos) << text;
}

TEST_F(ExecutorTest, BrokenOriginAnswersAreExecutionFailures) {
    test::OriginServer origin;
    const std::string cut = execute(requestJson("GET", origin.base() + "/cut")).at("error");
    EXPECT_EQ(cut, "Execution failed: connection closed before a complete response");
    const std::string garbage = execute(requestJson("GET", origin.base() + "/garbage")).at("error");
    EXPECT_EQ(garbage.rfind("Execution failed: invalid response", 0), 0u) << garbage;
}

TEST_F(ExecutorTest, RequestsRefusedBeforeAnyConnection) {
    test::OriginServer origin;
    const std::string good = origin.base() + "/hello";
    struct Case {
        json request;
        std::string error;
    } cases[] = {
        {requestJson("GET", ""), "Invalid URL: "},
        {requestJson("GET", "/relative/path"), "Invalid URL: /relative/path"},
        {requestJson("GET", "ftp://127.0.0.1/file"), "Invalid URL: ftp://127.0.0.1/file"},
        {requestJson("GET", "http:///nohost"), "Invalid URL: http:///nohost"},
        {requestJson("GET", "http://127.0.0.1:99999/"), "Invalid URL: http://127.0.0.1:99999/"},
        {requestJson("GET", good, {{"Bad Name", "v"}}), "Invalid header: Bad Name"},
        {requestJson("GET", good, {{"X-Split", "a\r\nInjected: yes"}}), "Invalid header: X-Split"},
        {requestJson("GET\r\nX", good), "Invalid header: GET\r\nX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(execute(c.request), json({{"error", c.error}}));
    }
    EXPECT_TRUE(origin.requests().empty());
}

TEST_F(ExecutorTest, RequestBodyOverTheLimitIsRefused) {
    test::OriginServer origin;
    const std::size_t size = core::limits::kExecutorRequestBodyBytes + 1;
    // Written as text: a JSON array of ten million numbers is cheap to parse, costly to build element-wise.
    std::string bodyArray;
    bodyArray.reserve(size * 2 + 2);
    bodyArray += '[';
    for (std::size_t i = 0; i < size; ++i) {
        bodyArray += i ? ",7" : "7";
    }
    bodyArray += ']';
    const std::string request =
        R"({"method":"POST","url":")" + origin.base() +
        R"(/echo","path":"/echo","version":"HTTP/1.1","headers":{},"timestamp":0,"body":)" + bodyArray + "}";
    const json response = json::parse(core::executeRequestJson(request, 10));
    EXPECT_EQ(response, json({{"error", "Body too large: 10485761 bytes, limit 10485760"}}));
    EXPECT_TRUE(origin.requests().empty());
}

TEST_F(ExecutorTest, ConcurrentCallersEachGetTheirOwnAnswer) {
    test::OriginServer origin;
    std::vector<std::thread> threads;
    std::vector<std::string> bodies(4);
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            bodies[i] = bodyText(execute(
                requestJson("POST", origin.base() + "/echo", json::object(), "caller-" + std::to_string(i))));
        });
    }
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bodies[i], "caller-" + std::to_string(i));
}

TEST_F(ExecutorTest, GoesThroughTheUpstreamProxyUnlessBypassed) {
    const auto dir = test::makeTempDir("executor-upstream");
    auto upstreamEngine = test::startEngine(dir);
    test::OriginServer plain;
    test::OriginServer secure(true);
    auto upstream = std::make_shared<core::UpstreamProxyConfig>();
    upstream->host = "127.0.0.1";
    upstream->port = static_cast<std::uint16_t>(upstreamEngine->port());

    const json viaProxy = json::parse(
        core::executeRequestJson(requestJson("GET", plain.base() + "/hello").dump(), 10, upstream));
    ASSERT_FALSE(viaProxy.contains("error")) << viaProxy.dump();
    EXPECT_EQ(bodyText(viaProxy), "hello world");
    const json tunnelled = json::parse(
        core::executeRequestJson(requestJson("GET", secure.base() + "/hello").dump(), 10, upstream));
    ASSERT_FALSE(tunnelled.contains("error")) << tunnelled.dump();
    EXPECT_EQ(bodyText(tunnelled), "hello world");

    // The proxy saw both: the plain request and the CONNECT of the TLS one.
    const json seen = test::waitForSnapshot([&] { return upstreamEngine->filteredTraffic(); },
                                            [](const json& list) { return list.size() >= 2; });
    std::vector<std::string> methods;
    for (const auto& e : seen)
        methods.push_back(e.at("request").at("method"));
    EXPECT_NE(std::find(methods.begin(), methods.end(), "GET"), methods.end());
    EXPECT_NE(std::find(methods.begin(), methods.end(), "CONNECT"), methods.end());

    upstream->bypass = {"127.0.0.1"};
    const auto before = json::parse(upstreamEngine->filteredTraffic()).size();
    const json direct = json::parse(
        core::executeRequestJson(requestJson("GET", plain.base() + "/hello").dump(), 10, upstream));
    EXPECT_EQ(bodyText(direct), "hello world");
    EXPECT_EQ(json::parse(upstreamEngine->filteredTraffic()).size(), before);
    EXPECT_EQ(plain.requests().size(), 2u);

    upstreamEngine.reset();
    std::filesystem::remove_all(dir);
}

} // namespace
