// Requests the proxy must not forward: a URL of a scheme it does not speak, or two Host headers. The client
// gets 400 with the reason, no origin is reached, and the entry shows what was asked and how it was answered.
#include "EngineTestFixture.h"
#include "pipeline/RawConnection.h"

using namespace ostrevo::test;
using nlohmann::json;

namespace {

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

struct RefusedCase {
    const char* name;
    std::string request;  // raw bytes; "{origin}" stands for the origin's authority
    std::string answer;   // the 400's body
    std::string entryUrl; // the url the entry shows
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kSchemeText = " URLs are not proxied; only http and https requests are forwarded";

class RefusedRequest : public EngineTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedRequest, IsAnswered400AndRecordedWithoutReachingTheOrigin) {
    const auto& c = GetParam();
    OriginServer origin;
    const std::string authority = "127.0.0.1:" + std::to_string(origin.port());

    RawConnection conn(engine->port());
    ASSERT_TRUE(conn.send(replaced(c.request, "{origin}", authority)));
    const auto res = conn.response();
    ASSERT_FALSE(conn.error()) << conn.error().message();
    EXPECT_EQ(res.result_int(), 400);
    EXPECT_EQ(res.body(), "Quenloft: " + c.answer);
    EXPECT_EQ(conn.ending(), "closed");

    const std::string url = replaced(c.entryUrl, "{origin}", authority);
    const auto entry = waitForEntry(url);
    ASSERT_FALSE(entry.is_null()) << "no entry for " << url;
    EXPECT_EQ(validateEntry(entry), "");
    EXPECT_EQ(entry["request"]["url"], url);
    EXPECT_EQ(entry["response"]["status_code"], 400);
    EXPECT_EQ(entry["response"]["status_text"], "Bad Request");
    EXPECT_EQ(bodyOf(fullEntry(entry)["response"]), "Quenloft: " + c.answer);
    EXPECT_TRUE(origin.requests().empty()) << "a refused request reached the origin";
    EXPECT_EQ(origin.connectionsAccepted(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRequest,
    ::testing::Values(
        RefusedCase{"fileUrl", "GET file:///etc/passwd HTTP/1.1\r\nHost: {origin}\r\n\r\n",
                    "\"file:\"" + kSchemeText, "file:///etc/passwd"},
        RefusedCase{"ftpUrl", "GET ftp://{origin}/pub/file HTTP/1.1\r\nHost: {origin}\r\n\r\n",
                    "\"ftp:\"" + kSchemeText, "ftp://{origin}/pub/file"},
        RefusedCase{"gopherUrlWithUpperCaseScheme",
                    "GET GOPHER://{origin}/1 HTTP/1.1\r\nHost: {origin}\r\n\r\n", "\"gopher:\"" + kSchemeText,
                    "GOPHER://{origin}/1"},
        RefusedCase{"javascriptUrl", "GET javascript:alert(1) HTTP/1.1\r\nHost: {origin}\r\n\r\n",
                    "\"javascript:\"" + kSchemeText, "javascript:alert(1)"},
        RefusedCase{"schemeUrlWithoutHost", "GET file:///etc/passwd HTTP/1.1\r\n\r\n",
                    "\"file:\"" + kSchemeText, "file:///etc/passwd"},
        RefusedCase{"twoHostHeadersNamingTwoServers",
                    "GET http://{origin}/two HTTP/1.1\r\nHost: {origin}\r\nHost: other.test\r\n\r\n",
                    "the request has more than one Host header", "http://{origin}/two"},
        RefusedCase{"twoHostHeadersOfOneValueInOriginForm",
                    "GET /same HTTP/1.1\r\nHost: {origin}\r\nhost: {origin}\r\n\r\n",
                    "the request has more than one Host header", "http://{origin}/same"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ForwardedCase {
    const char* name;
    std::string target;   // "{origin}" stands for the origin's authority
    std::string entryUrl; // the url the entry shows
};

void PrintTo(const ForwardedCase& c, std::ostream* os) {
    *os << c.name;
}

class WebAddressRequest : public EngineTest, public ::testing::WithParamInterface<ForwardedCase> {};

TEST_P(WebAddressRequest, IsForwardedToTheServerItNames) {
    const auto& c = GetParam();
    OriginServer origin;
    const std::string authority = "127.0.0.1:" + std::to_string(origin.port());

    RawConnection conn(engine->port());
    ASSERT_TRUE(conn.send("GET " + replaced(c.target, "{origin}", authority) +
                          " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
    const auto res = conn.response();
    ASSERT_FALSE(conn.error()) << conn.error().message();
    EXPECT_EQ(res.result_int(), 200);
    EXPECT_EQ(res.body(), "hello world");
    const auto entry = waitForEntry(replaced(c.entryUrl, "{origin}", authority));
    ASSERT_FALSE(entry.is_null());
    EXPECT_EQ(entry["request"]["url"], replaced(c.entryUrl, "{origin}", authority));
    EXPECT_EQ(entry["scheme"], "http");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebAddressRequest,
    ::testing::Values(ForwardedCase{"httpUrl", "http://{origin}/hello", "http://{origin}/hello"},
                      ForwardedCase{"upperCaseHttpUrl", "HTTP://{origin}/hello", "HTTP://{origin}/hello"},
                      ForwardedCase{"webSocketUrlAsItsHttpForm", "ws://{origin}/hello",
                                    "http://{origin}/hello"},
                      ForwardedCase{"upperCaseWebSocketUrl", "WS://{origin}/hello", "http://{origin}/hello"},
                      ForwardedCase{"credentialsLeftOut", "http://user:secret@{origin}/hello",
                                    "http://{origin}/hello"},
                      ForwardedCase{"fragmentNotSent", "http://{origin}/hello#part",
                                    "http://{origin}/hello#part"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
