// What a raw origin receives through a real engine: routing, Host, framing and trailers as the client
// meant them, and framings the engine refuses.
#include "EngineTestFixture.h"
#include "RawOrigin.h"

#include <boost/asio.hpp>

using namespace ostrevo::test;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using nlohmann::json;

namespace {

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A request hook that leaves every request as it is: registering one makes the engine read bodies whole.
char* unchangedRequest(const char*) {
    return nullptr;
}

// What one client sends, what it must get back, and what the origin must (not) see.
struct WireCase {
    const char* name;
    std::function<std::string(std::uint16_t originPort)> clientBytes;
    bool interceptLocalhost;
    bool requestHook;
    std::string statusLine;                                        // the client's answer starts with it
    std::function<void(const std::vector<std::string>&)> atOrigin; // requests the origin received
};

void PrintTo(const WireCase& c, std::ostream* os) {
    *os << c.name;
}

class OnTheWire : public EngineTest, public ::testing::WithParamInterface<WireCase> {};

TEST_P(OnTheWire, OriginSeesWhatTheClientMeant) {
    const auto& c = GetParam();
    if (c.interceptLocalhost)
        ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})"), OSTREVO_OK);
    if (c.requestHook)
        engine->setScriptRequestHook(unchangedRequest);
    std::mutex mutex;
    std::vector<std::string> received;
    const auto handler = [&](tcp::socket& s) {
        std::string pending;
        for (int i = 0; i < 8; ++i) {
            std::string message = readRequest(s, pending);
            if (message.empty())
                return;
            {
                std::lock_guard lock(mutex);
                received.push_back(message);
            }
            error_code ec;
            asio::write(s, asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")), ec);
        }
    };
    RawOrigin origin(handler);
    std::vector<std::string> elsewhere;
    RawOrigin decoy([&](tcp::socket& s) {
        std::string pending;
        std::string message = readRequest(s, pending);
        std::lock_guard lock(mutex);
        elsewhere.push_back(message);
    });

    asio::io_context io;
    auto client = connectTo(io, engine->port());
    std::string bytes = c.clientBytes(origin.port());
    const auto decoyAt = bytes.find("DECOY");
    if (decoyAt != std::string::npos)
        bytes.replace(decoyAt, 5, std::to_string(decoy.port()));
    asio::write(client, asio::buffer(bytes));
    std::string answer;
    if (bytes.starts_with("CONNECT")) {
        ASSERT_TRUE(readUntil(client, answer, "\r\n\r\n"));
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
        answer.erase(0, answer.find("\r\n\r\n") + 4);
    }
    readUntil(client, answer, c.statusLine.starts_with("HTTP/1.1 200") ? "\r\n\r\nok" : "\r\n\r\n");
    EXPECT_EQ(answer.rfind(c.statusLine, 0), 0u) << answer.substr(0, 300);
    if (!c.statusLine.starts_with("HTTP/1.1 200"))
        EXPECT_TRUE(readToClose(client, answer)) << "the engine keeps a connection it cannot read on";

    std::lock_guard lock(mutex);
    EXPECT_TRUE(elsewhere.empty() || elsewhere[0].empty()) << "a request went to the Host header's server";
    c.atOrigin(received);
}

std::string absoluteGet(std::uint16_t port, const std::string& extraHeaders) {
    return "GET http://127.0.0.1:" + std::to_string(port) + "/x HTTP/1.1\r\n" + extraHeaders + "\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Requests, OnTheWire,
    ::testing::Values(
        WireCase{"plainHttpInsideATunnelGoesToTheConnectTarget",
                 [](std::uint16_t p) {
                     const std::string authority = "localhost:" + std::to_string(p);
                     return "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
                            "\r\n\r\nGET /in-tunnel HTTP/1.1\r\nHost: 127.0.0.1:DECOY\r\n\r\n";
                 },
                 true, false, "HTTP/1.1 200 ",
                 [](const std::vector<std::string>& r) {
                     ASSERT_EQ(r.size(), 1u);
                     EXPECT_EQ(r[0].rfind("GET /in-tunnel HTTP/1.1\r\n", 0), 0u) << r[0];
                 }},
        WireCase{"staleHostIsReplacedByTheAbsoluteTarget",
                 [](std::uint16_t p) { return absoluteGet(p, "Host: stale.example\r\n"); }, false, false,
                 "HTTP/1.1 200 ",
                 [](const std::vector<std::string>& r) {
                     ASSERT_EQ(r.size(), 1u);
                     EXPECT_EQ(occurrences(r[0], "\r\nHost: "), 1u) << r[0];
                     EXPECT_EQ(r[0].find("stale.example"), std::string::npos) << r[0];
                     EXPECT_NE(r[0].find("\r\nHost: 127.0.0.1:"), std::string::npos) << r[0];
                 }},
        WireCase{"streamedTrailersStayTrailersWithoutRoutingFields",
                 [](std::uint16_t p) {
                     return "POST http://127.0.0.1:" + std::to_string(p) +
                            "/t HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
                            chunk("abc") + "0\r\nHost: evil.example\r\nX-Checksum: 900150983cd2\r\n\r\n";
                 },
                 false, false, "HTTP/1.1 200 ",
                 [](const std::vector<std::string>& r) {
                     ASSERT_EQ(r.size(), 1u);
                     const std::string head = headOf(r[0]);
                     EXPECT_EQ(occurrences(head, "Host: "), 1u) << head;
                     EXPECT_EQ(r[0].find("evil.example"), std::string::npos) << r[0];
                     EXPECT_EQ(head.find("X-Checksum"), std::string::npos) << head;
                     EXPECT_NE(r[0].find("\r\n0\r\nX-Checksum: 900150983cd2\r\n\r\n"), std::string::npos)
                         << r[0];
                 }},
        WireCase{"bufferedBodyDropsTrailers",
                 [](std::uint16_t p) {
                     return "POST http://127.0.0.1:" + std::to_string(p) +
                            "/t HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
                            chunk("abc") + "0\r\nHost: evil.example\r\nX-Checksum: 900150983cd2\r\n\r\n";
                 },
                 false, true, "HTTP/1.1 200 ",
                 [](const std::vector<std::string>& r) {
                     ASSERT_EQ(r.size(), 1u);
                     EXPECT_EQ(occurrences(r[0], "Host: "), 1u) << r[0];
                     EXPECT_EQ(r[0].find("X-Checksum"), std::string::npos) << r[0];
                     EXPECT_NE(r[0].find("\r\nContent-Length: 3\r\n"), std::string::npos) << r[0];
                     EXPECT_TRUE(r[0].ends_with("\r\n\r\nabc")) << r[0];
                 }},
        WireCase{"unsupportedTransferCodingIsRefused",
                 [](std::uint16_t p) {
                     return "POST http://127.0.0.1:" + std::to_string(p) +
                            "/t HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" +
                            chunk("abc") + "0\r\n\r\n";
                 },
                 false, false, "HTTP/1.1 501 ",
                 [](const std::vector<std::string>& r) { EXPECT_TRUE(r.empty()); }},
        WireCase{"badChunkFramingIsRefused",
                 [](std::uint16_t p) {
                     return "POST http://127.0.0.1:" + std::to_string(p) +
                            "/t HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: "
                            "chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n";
                 },
                 false, true, "HTTP/1.1 400 ",
                 [](const std::vector<std::string>& r) { EXPECT_TRUE(r.empty()); }},
        WireCase{"badChunkFramingMidStreamIsRefused",
                 [](std::uint16_t p) {
                     return "POST http://127.0.0.1:" + std::to_string(p) +
                            "/t HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
                            chunk("abc") + "zz\r\nabc\r\n0\r\n\r\n";
                 },
                 false, false, "HTTP/1.1 400 ",
                 [](const std::vector<std::string>& r) {
                     for (const auto& m : r)
                         EXPECT_EQ(m.find("\r\n0\r\n\r\n"), std::string::npos)
                             << "a complete request went on";
                 }},
        // Chunk-size lines ended by LF alone are refused at once, as a head with them is, streamed or read
        // whole, first chunk or last.
        WireCase{
            "bareLineFeedChunkSizeIsRefused",
            [](std::uint16_t p) {
                return "POST http://127.0.0.1:" + std::to_string(p) +
                       "/t HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n3\nabc\n0\n\n";
            },
            false, false, "HTTP/1.1 400 ", [](const std::vector<std::string>& r) { EXPECT_TRUE(r.empty()); }},
        WireCase{
            "bareLineFeedChunkSizeIsRefusedWhenReadWhole",
            [](std::uint16_t p) {
                return "POST http://127.0.0.1:" + std::to_string(p) +
                       "/t HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n3\nabc\n0\n\n";
            },
            false, true, "HTTP/1.1 400 ", [](const std::vector<std::string>& r) { EXPECT_TRUE(r.empty()); }},
        WireCase{"bareLineFeedLastChunkIsRefused",
                 [](std::uint16_t p) {
                     return "POST http://127.0.0.1:" + std::to_string(p) +
                            "/t HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
                            chunk("abc") + "0\n\n";
                 },
                 false, false, "HTTP/1.1 400 ",
                 [](const std::vector<std::string>& r) {
                     for (const auto& m : r)
                         EXPECT_EQ(m.find("\r\n0\r\n\r\n"), std::string::npos)
                             << "a complete request went on";
                 }},
        WireCase{"bareLineFeedChunkSizeInsideAnInterceptedTunnelIsRefused",
                 [](std::uint16_t p) {
                     const std::string authority = "localhost:" + std::to_string(p);
                     return "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
                            "\r\n\r\nPOST /t HTTP/1.1\r\nHost: " + authority +
                            "\r\nTransfer-Encoding: chunked\r\n\r\n3\nabc\n0\n\n";
                 },
                 true, false, "HTTP/1.1 400 ",
                 [](const std::vector<std::string>& r) { EXPECT_TRUE(r.empty()); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
