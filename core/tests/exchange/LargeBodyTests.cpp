// Bodies past the capture limit through a real engine: every byte reaches the peer in its framing, at either
// side's pace, and the entry keeps exactly the first 16 MiB.
#include "EngineTestFixture.h"
#include "RawOrigin.h"

#include <boost/asio.hpp>

#include <thread>

using namespace ostrevo::test;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using nlohmann::json;

namespace {

// Past the capture limit, with the two sides at different paces: every byte reaches the client in its framing
// and the entry keeps exactly the first 16 MiB.
struct LargeCase {
    const char* name;
    enum class Sent { length, chunked, untilClose, cutShort } sent;
    bool http10Client = false;
    bool slowOrigin = false; // pauses between the pieces it writes
    bool slowClient = false; // starts reading late, in small reads
};

void PrintTo(const LargeCase& c, std::ostream* os) {
    *os << c.name;
}

// The data of a chunked body, or "" with ok false when its framing is broken or it has no last chunk.
std::string unchunked(const std::string& body, bool& ok) {
    std::string data;
    std::size_t at = 0;
    ok = false;
    for (;;) {
        const auto line = body.find("\r\n", at);
        if (line == std::string::npos)
            return data;
        const auto size = std::stoul(body.substr(at, line - at), nullptr, 16);
        if (size == 0) {
            ok = body.substr(line) == "\r\n\r\n";
            return data;
        }
        data.append(body, line + 2, size);
        at = line + 2 + size;
        if (body.substr(at, 2) != "\r\n")
            return data;
        at += 2;
    }
}

class LargeBody : public EngineTest, public ::testing::WithParamInterface<LargeCase> {};

TEST_P(LargeBody, ReachesTheClientWholeAndTheEntryKeepsTheFirst16MiB) {
    using Sent = LargeCase::Sent;
    const auto& c = GetParam();
    constexpr std::size_t kept = 16u * 1024 * 1024;
    const std::string body = deterministicBytes(kept + 3 * 1024 * 1024 + 4321);
    RawOrigin origin([&](tcp::socket& s) {
        std::string pending;
        if (readRequest(s, pending).empty())
            return;
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
        if (c.sent == Sent::length)
            head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        else if (c.sent == Sent::cutShort)
            head += "Content-Length: " + std::to_string(body.size() + 1000) + "\r\n";
        else if (c.sent == Sent::chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else
            head += "Connection: close\r\n";
        asio::write(s, asio::buffer(head + "\r\n"));
        // Odd piece sizes, so no read lines up with the capture's end.
        constexpr std::size_t piece = 700001;
        error_code ec;
        for (std::size_t at = 0; at < body.size() && !ec; at += piece) {
            const std::string part = body.substr(at, piece);
            asio::write(s, asio::buffer(c.sent == Sent::chunked ? chunk(part) : part), ec);
            if (c.slowOrigin)
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        if (c.sent == Sent::chunked)
            asio::write(s, asio::buffer("0\r\n\r\n"), ec);
        if (c.sent == Sent::untilClose || c.sent == Sent::cutShort)
            s.shutdown(tcp::socket::shutdown_send, ec);
        readToEnd(s);
    });

    asio::io_context io;
    auto client = connectTo(io, engine->port());
    asio::write(client,
                asio::buffer("GET " + origin.base() + "/large HTTP/1." + (c.http10Client ? "0" : "1") +
                             "\r\nHost: x\r\nConnection: close\r\n\r\n"));
    std::string reply;
    if (c.slowClient) {
        // Leaves the engine's side full, then drains it a little at a time.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        char buf[4096];
        for (int reads = 1;; ++reads) {
            error_code ec;
            const auto n = client.read_some(asio::buffer(buf), ec);
            reply.append(buf, n);
            if (ec)
                break;
            if (reads % 256 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    } else {
        readToClose(client, reply);
    }
    const std::string head = headOf(reply);
    ASSERT_EQ(head.rfind("HTTP/1.1 200 ", 0), 0u) << head;
    std::string received = reply.substr(head.size());
    if (c.sent == Sent::chunked && !c.http10Client) {
        EXPECT_NE(head.find("Transfer-Encoding: chunked"), std::string::npos) << head;
        bool whole = false;
        received = unchunked(received, whole);
        EXPECT_TRUE(whole) << "the chunked body's framing reached the client broken or cut";
    }
    EXPECT_EQ(received.size(), body.size());
    EXPECT_TRUE(received == body) << "the client's bytes differ from the origin's";

    const auto entry = waitForEntry("/large");
    ASSERT_FALSE(entry.is_null());
    const auto full = fullEntry(entry);
    EXPECT_EQ(validateEntry(full), "");
    const std::string captured = bodyOf(full["response"]);
    EXPECT_EQ(captured.size(), kept);
    EXPECT_TRUE(captured == body.substr(0, kept)) << "the entry holds other bytes than the body's first";
    const auto status = full["response"]["status_text"].get<std::string>();
    if (c.sent == Sent::cutShort)
        EXPECT_EQ(status.rfind("OK (response ended early", 0), 0u) << status;
    else
        EXPECT_EQ(status, "OK");
}

INSTANTIATE_TEST_SUITE_P(
    PastTheCapture, LargeBody,
    ::testing::Values(LargeCase{"length", LargeCase::Sent::length},
                      LargeCase{"lengthFromASlowOrigin", LargeCase::Sent::length, false, true},
                      LargeCase{"lengthToASlowClient", LargeCase::Sent::length, false, false, true},
                      LargeCase{"chunked", LargeCase::Sent::chunked},
                      LargeCase{"chunkedToASlowClient", LargeCase::Sent::chunked, false, false, true},
                      LargeCase{"chunkedToAnHttp10Client", LargeCase::Sent::chunked, true},
                      LargeCase{"untilTheOriginCloses", LargeCase::Sent::untilClose},
                      LargeCase{"originCutsItShort", LargeCase::Sent::cutShort}),
    [](const auto& info) { return std::string(info.param.name); });

struct UploadCase {
    const char* name;
    bool chunked;
};

void PrintTo(const UploadCase& c, std::ostream* os) {
    *os << c.name;
}

class LargeUpload : public EngineTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(LargeUpload, ReachesTheOriginWholeAndTheEntryKeepsTheFirst16MiB) {
    const auto& c = GetParam();
    constexpr std::size_t kept = 16u * 1024 * 1024;
    const std::string body = deterministicBytes(kept + 2 * 1024 * 1024 + 77);
    std::string atOrigin;
    RawOrigin origin([&](tcp::socket& s) {
        // Up to the body's end: its length, or the last chunk (looked for only in what each read added).
        if (!readUntil(s, atOrigin, "\r\n\r\n"))
            return;
        const std::size_t end = atOrigin.find("\r\n\r\n") + 4 + body.size();
        char buf[65536];
        while (c.chunked ? !atOrigin.ends_with("\r\n0\r\n\r\n") : atOrigin.size() < end) {
            error_code ec;
            const auto n = s.read_some(asio::buffer(buf), ec);
            atOrigin.append(buf, n);
            if (ec)
                return;
        }
        asio::write(s, asio::buffer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
        readToEnd(s);
    });
    asio::io_context io;
    auto client = connectTo(io, engine->port());
    std::string request = "POST " + origin.base() + "/upload HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    if (c.chunked) {
        request += "Transfer-Encoding: chunked\r\n\r\n";
        for (std::size_t at = 0; at < body.size(); at += 900007)
            request += chunk(body.substr(at, 900007));
        request += "0\r\n\r\n";
    } else {
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    asio::write(client, asio::buffer(request));
    std::string reply;
    ASSERT_TRUE(readUntil(client, reply, "\r\n\r\nok"));
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 ", 0), 0u);

    const std::string head = headOf(atOrigin);
    std::string received = atOrigin.substr(head.size());
    if (c.chunked) {
        bool whole = false;
        received = unchunked(received, whole);
        EXPECT_TRUE(whole) << "the chunked body's framing reached the origin broken or cut";
    }
    EXPECT_EQ(received.size(), body.size());
    EXPECT_TRUE(received == body) << "the origin's bytes differ from the client's";
    const std::string captured = bodyOf(fullEntry(waitForEntry("/upload"))["request"]);
    EXPECT_EQ(captured.size(), kept);
    EXPECT_TRUE(captured == body.substr(0, kept)) << "the entry holds other bytes than the body's first";
}

INSTANTIATE_TEST_SUITE_P(PastTheCapture, LargeUpload,
                         ::testing::Values(UploadCase{"length", false}, UploadCase{"chunked", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, LargeInterceptedDownloadReachesTheClientWholeAndTheEntryKeepsTheFirst16MiB) {
    ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})"), OSTREVO_OK);
    const auto caPem = engine->caCertificate();
    ASSERT_TRUE(caPem.has_value());
    OriginServer origin(true);
    ProxyClient client(engine->port());
    std::string error;
    ASSERT_TRUE(client.connectTls("localhost", origin.port(), *caPem, &error)) << error;
    const auto result =
        client.requestInTunnel("GET", "/bytes/20000000", "localhost:" + std::to_string(origin.port()));
    ASSERT_TRUE(result.ok) << result.error;
    const std::string body = deterministicBytes(20000000);
    EXPECT_EQ(result.body.size(), body.size());
    EXPECT_TRUE(result.body == body) << "the client's bytes differ from the origin's";
    const std::string captured = bodyOf(fullEntry(waitForEntry("/bytes/20000000"))["response"]);
    EXPECT_EQ(captured.size(), 16u * 1024 * 1024);
    EXPECT_TRUE(captured == body.substr(0, 16u * 1024 * 1024))
        << "the entry holds other bytes than the body's first";
}

} // namespace
