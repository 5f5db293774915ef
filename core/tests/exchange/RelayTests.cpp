// Bodies on the wire through a real engine: streamed or whole, clients that leave, HTTP/1.0 keep-alive.
#include "EngineTestFixture.h"
#include "RawOrigin.h"

#include <boost/asio.hpp>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <sys/socket.h>

using ostrevo::core::rules::RuleSetKind;
using namespace ostrevo::test;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using nlohmann::json;

namespace {

// A one-shot signal between an origin thread and the test.
class Latch {
public:
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    bool wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [this] { return released_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
};

// A hook that leaves every message as it is: registering one is what makes the engine read bodies whole.
char* unchangedResponse(const char*, const char*) {
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------------

struct StreamCase {
    const char* name;
    std::string contentType;
    bool responseHook;
    bool streamed;                 // line 1 reaches the client while the origin still holds line 2
    const char* scripts = nullptr; // the enabled scripts' scopes; none given: every exchange
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

class LineByLine : public EngineTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(LineByLine, ReachesTheClientAsTheOriginWritesItUnlessAStageNeedsTheWholeBody) {
    const auto& c = GetParam();
    ASSERT_EQ(engine->setRuleSet(RuleSetKind::ScriptScopes, c.scripts), OSTREVO_OK);
    if (c.responseHook)
        engine->setScriptResponseHook(unchangedResponse);
    Latch clientHasLineOne;
    std::atomic<bool> heldUntilClientHadIt{false};
    RawOrigin origin([&](tcp::socket& s) {
        std::string pending;
        if (readRequest(s, pending).empty())
            return;
        asio::write(s, asio::buffer("HTTP/1.1 200 OK\r\nContent-Type: " + c.contentType +
                                    "\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk("{\"line\":1}\n")));
        // Holds line 2 until the client says it has line 1; a buffering engine never lets that happen.
        heldUntilClientHadIt = clientHasLineOne.wait(std::chrono::seconds(2));
        asio::write(s, asio::buffer(chunk("{\"line\":2}\n") + "0\r\n\r\n"));
        readToEnd(s);
    });

    asio::io_context io;
    auto client = connectTo(io, engine->port());
    asio::write(client, asio::buffer("GET " + origin.base() + "/lines HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string received;
    ASSERT_TRUE(readUntil(client, received, "{\"line\":1}"));
    const bool lineTwoCameWithIt = received.find("{\"line\":2}") != std::string::npos;
    clientHasLineOne.release();
    ASSERT_TRUE(readUntil(client, received, "{\"line\":2}\n"));

    EXPECT_EQ(heldUntilClientHadIt.load(), c.streamed);
    EXPECT_EQ(lineTwoCameWithIt, !c.streamed);
    const std::string head = headOf(received);
    if (c.streamed) {
        EXPECT_NE(head.find("Transfer-Encoding: chunked"), std::string::npos)
            << "the sender's framing is kept";
        ASSERT_TRUE(readUntil(client, received, "0\r\n\r\n"));
    } else {
        EXPECT_NE(head.find("Content-Length: 22\r\n"), std::string::npos) << head;
    }

    const auto full = fullEntry(waitForEntry("/lines"));
    EXPECT_EQ(bodyOf(full["response"]), "{\"line\":1}\n{\"line\":2}\n");
    EXPECT_EQ(full["response"]["status_text"], "OK");
}

INSTANTIATE_TEST_SUITE_P(
    Responses, LineByLine,
    ::testing::Values(StreamCase{"noHook", "application/json", false, true},
                      StreamCase{"responseHookBuffers", "application/json", true, false},
                      StreamCase{"streamTypeDespiteHook", "application/x-ndjson", true, true},
                      StreamCase{"eventStreamDespiteHook", "text/event-stream; charset=utf-8", true, true},
                      StreamCase{"hookButNoScriptForTheUrl", "application/json", true, true,
                                 R"([{"urlPattern":"/elsewhere"}])"},
                      StreamCase{"hookAndAScriptForTheUrl", "application/json", true, false,
                                 R"([{"urlPattern":"/lines"}])"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, RequestBodyIsRelayedAsTheClientSendsItWithoutARequestHook) {
    Latch originHasPartOne;
    std::string atOrigin;
    RawOrigin origin([&](tcp::socket& s) {
        std::string data;
        if (readUntil(s, data, "part-one"))
            originHasPartOne.release();
        readUntil(s, data, "0\r\n\r\n");
        atOrigin = data;
        asio::write(s, asio::buffer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
        readToEnd(s);
    });
    asio::io_context io;
    auto client = connectTo(io, engine->port());
    asio::write(client, asio::buffer("POST " + origin.base() +
                                     "/upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                     chunk("part-one")));
    ASSERT_TRUE(originHasPartOne.wait(std::chrono::seconds(30))) << "the engine held the first chunk back";
    asio::write(client, asio::buffer(chunk("part-two") + "0\r\n\r\n"));
    std::string answer;
    ASSERT_TRUE(readUntil(client, answer, "\r\n\r\nok"));
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u);
    const auto full = fullEntry(waitForEntry("/upload"));
    EXPECT_EQ(bodyOf(full["request"]), "part-onepart-two");
}

// ---------------------------------------------------------------------------------------------------------

struct CancelCase {
    const char* name;
    bool originStalls; // after the first piece the origin sends nothing more until the engine hangs up
    bool responseHook;
};

void PrintTo(const CancelCase& c, std::ostream* os) {
    *os << c.name;
}

class ClientLeaves : public EngineTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(ClientLeaves, EngineHangsUpOnTheOriginAndTheEntrySaysSo) {
    const auto& c = GetParam();
    if (c.responseHook)
        engine->setScriptResponseHook(unchangedResponse);
    constexpr std::size_t announced = 400u * 1024 * 1024;
    constexpr std::size_t piece = 256 * 1024;
    Latch originSawClose;
    std::atomic<std::size_t> sent{0};
    RawOrigin origin([&](tcp::socket& s) {
        std::string pending;
        if (readRequest(s, pending).empty())
            return;
        asio::write(s, asio::buffer("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                    "Content-Length: " +
                                    std::to_string(announced) + "\r\n\r\n"));
        const std::string bytes(piece, 'z');
        error_code ec;
        if (c.originStalls) {
            sent += asio::write(s, asio::buffer(bytes), ec);
            char b;
            s.read_some(asio::buffer(&b, 1), ec); // returns when the engine closes (or after 30 s)
            if (ec == asio::error::eof || ec == asio::error::connection_reset)
                originSawClose.release();
            return;
        }
        while (sent < announced) {
            // Counts what the kernel took, which is all the engine can have read.
            sent += asio::write(s, asio::buffer(bytes), ec);
            if (ec) {
                originSawClose.release();
                return;
            }
        }
    });

    {
        asio::io_context io;
        auto client = connectTo(io, engine->port());
        asio::write(client, asio::buffer("GET " + origin.base() + "/download HTTP/1.1\r\nHost: x\r\n\r\n"));
        if (!c.responseHook) {
            std::string received;
            ASSERT_TRUE(readUntil(client, received, "\r\n\r\nzzzz"));
        } else {
            // A buffering engine answers nothing yet: leave once the origin has started to send.
            for (int i = 0; i < 3000 && sent.load() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_TRUE(originSawClose.wait(std::chrono::seconds(60))) << "the engine kept the origin connection";
    EXPECT_LT(sent.load(), announced);

    const auto entry = waitForEntry("/download");
    ASSERT_FALSE(entry.is_null());
    EXPECT_EQ(validateEntry(entry), "");
    EXPECT_EQ(entry["response"]["status_code"], 200);
    EXPECT_EQ(entry["response"]["status_text"], "OK (client closed the connection)");
    const auto full = fullEntry(entry);
    EXPECT_LE(full["response"]["body"].size(), sent.load());

    // Nothing of that exchange lingers for the next client.
    OriginServer other;
    ProxyClient next(engine->port());
    EXPECT_EQ(next.request("GET", other.base() + "/hello").body, "hello world");
}

INSTANTIATE_TEST_SUITE_P(Downloads, ClientLeaves,
                         ::testing::Values(CancelCase{"whileBytesFlow", false, false},
                                           CancelCase{"whileTheOriginIsSilent", true, false},
                                           CancelCase{"whileTheBodyIsReadWhole", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, ResponseTrailersReachAChunkedClientOnlyAsTrailers) {
    RawOrigin origin([](tcp::socket& s) {
        std::string pending;
        if (readRequest(s, pending).empty())
            return;
        asio::write(s, asio::buffer(
                           "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n"
                           "Trailer: X-Checksum\r\n\r\n" +
                           chunk("abc") +
                           "0\r\nX-Checksum: 900150983cd2\r\nHost: evil.example\r\nSet-Cookie: a=b\r\n\r\n"));
        readToEnd(s);
    });
    asio::io_context io;
    auto client = connectTo(io, engine->port());
    asio::write(client, asio::buffer("GET " + origin.base() + "/trailers HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string reply;
    ASSERT_TRUE(readUntil(client, reply, "900150983cd2\r\n\r\n")) << reply;
    const std::string head = headOf(reply);
    EXPECT_EQ(head.find("X-Checksum"), std::string::npos) << head;
    EXPECT_TRUE(reply.ends_with("3\r\nabc\r\n0\r\nX-Checksum: 900150983cd2\r\n\r\n")) << reply;
    EXPECT_EQ(reply.find("evil.example"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("Set-Cookie"), std::string::npos) << reply;
}

TEST_F(EngineTest, OriginCuttingAStreamedBodyShortCutsTheClientOffAndTheEntrySaysSo) {
    OriginServer origin;
    asio::io_context io;
    auto client = connectTo(io, engine->port());
    asio::write(client, asio::buffer("GET " + origin.base() + "/cut HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string reply;
    EXPECT_TRUE(readToClose(client, reply));
    const std::string head = headOf(reply);
    EXPECT_EQ(head.rfind("HTTP/1.1 200 ", 0), 0u) << head;
    EXPECT_NE(head.find("\r\nContent-Length: 1000\r\n"), std::string::npos) << head;
    EXPECT_EQ(reply.substr(head.size()), "0123456789");
    const auto entry = waitForEntry("/cut");
    EXPECT_EQ(entry["response"]["status_text"].get<std::string>().rfind("OK (response ended early", 0), 0u)
        << entry["response"]["status_text"];
}

// ---------------------------------------------------------------------------------------------------------

// Reads one response framed by Content-Length; "" when it has none or the connection ends first.
std::string readLengthFramed(tcp::socket& s, std::string& pending) {
    if (!readUntil(s, pending, "\r\n\r\n"))
        return {};
    const auto headEnd = pending.find("\r\n\r\n") + 4;
    const auto cl = pending.find("Content-Length: ");
    if (cl == std::string::npos || cl > headEnd)
        return {};
    const std::size_t end = headEnd + std::stoul(pending.substr(cl + 16));
    char buf[4096];
    while (pending.size() < end) {
        error_code ec;
        const auto n = s.read_some(asio::buffer(buf), ec);
        pending.append(buf, n);
        if (ec)
            return {};
    }
    std::string message = pending.substr(0, end);
    pending.erase(0, end);
    return message;
}

TEST_F(EngineTest, Http10KeepAliveClientGetsLengthsAndKeepAliveOnEveryReply) {
    OriginServer origin;
    asio::io_context io;
    auto client = connectTo(io, engine->port());
    std::string pending;
    for (int i = 0; i < 6; ++i) {
        const std::string path = i % 2 ? "/chunked" : "/hello";
        asio::write(client, asio::buffer("GET " + origin.base() + path +
                                         " HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
        const std::string reply = readLengthFramed(client, pending);
        ASSERT_FALSE(reply.empty()) << "reply " << i << " has no length: " << pending.substr(0, 300);
        const std::string head = headOf(reply);
        EXPECT_NE(head.find("\r\nConnection: keep-alive\r\n"), std::string::npos) << head;
        EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos) << head;
        EXPECT_EQ(reply.substr(head.size()), i % 2 ? "chunk-one;chunk-two;chunk-three" : "hello world");
    }
    EXPECT_EQ(origin.requests().size(), 6u);
}

// 4 MiB of bytes that differ from place to place and between the two seeds.
const std::string& large(int seed) {
    static const std::array<std::string, 2> bodies = [] {
        std::array<std::string, 2> b;
        for (std::size_t k = 0; k < b.size(); ++k) {
            b[k].resize(std::size_t{4} << 20);
            for (std::size_t i = 0; i < b[k].size(); ++i)
                b[k][i] = static_cast<char>('a' + (i * 7 + i / 4093 + k * 11) % 26);
        }
        return b;
    }();
    return bodies.at(static_cast<std::size_t>(seed));
}

// One kept client connection, answers with many fields one after another: each reaches the client byte for
// byte as sent today, hop-by-hop fields gone and a whole body's length last.
TEST_F(EngineTest, AnswersOnOneKeptConnectionReachTheClientByteForByte) {
    struct Case {
        std::string method;
        std::string version; // of the client's request
        std::string sent;    // by the origin
        std::string received;
    };
    const std::vector<Case> cases = {
        {"GET", "HTTP/1.1",
         "HTTP/1.1 200 OK\r\nServer: origin\r\nContent-Length: 5\r\nConnection: keep-alive, X-Hop\r\n"
         "Keep-Alive: timeout=5\r\nX-Hop: 1\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n"
         "Content-Type: text/plain\r\n\r\nhello",
         "HTTP/1.1 200 OK\r\nServer: origin\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n"
         "Content-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello"},
        {"GET", "HTTP/1.1", "HTTP/1.1 201 Created\r\ncontent-length: 3\r\nX-A: 1\r\nconnection: Keep-Alive\r\n\r\nabc",
         "HTTP/1.1 201 Created\r\nX-A: 1\r\nContent-Length: 3\r\n\r\nabc"},
        {"GET", "HTTP/1.0",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-B: 2\r\nContent-Type: text/plain\r\n\r\n" +
             chunk("abc") + chunk("de") + "0\r\n\r\n",
         "HTTP/1.1 200 OK\r\nX-B: 2\r\nContent-Type: text/plain\r\nConnection: keep-alive\r\n"
         "Content-Length: 5\r\n\r\nabcde"},
        {"GET", "HTTP/1.1", "HTTP/1.1 204 No Content\r\nX-C: 3\r\nConnection: keep-alive\r\n\r\n",
         "HTTP/1.1 204 No Content\r\nX-C: 3\r\n\r\n"},
        {"HEAD", "HTTP/1.1", "HTTP/1.1 200 OK\r\nContent-Length: 1234\r\nX-D: 4\r\n\r\n",
         "HTTP/1.1 200 OK\r\nContent-Length: 1234\r\nX-D: 4\r\n\r\n"},
        {"GET", "HTTP/1.1", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nDate: today\r\n\r\n",
         "HTTP/1.1 200 OK\r\nDate: today\r\nContent-Length: 0\r\n\r\n"},
        // Read whole for an HTTP/1.0 client, then more than the socket takes at once: the rest follows as
        // the client reads, and the next answer comes after it.
        {"GET", "HTTP/1.0",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-E: 5\r\n\r\n" + chunk(large(0)) +
             chunk(large(1)) + "0\r\n\r\n",
         "HTTP/1.1 200 OK\r\nX-E: 5\r\nConnection: keep-alive\r\nContent-Length: " +
             std::to_string(2 * large(0).size()) + "\r\n\r\n" + large(0) + large(1)},
        {"GET", "HTTP/1.1", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-F: 6\r\n\r\nok",
         "HTTP/1.1 200 OK\r\nX-F: 6\r\nContent-Length: 2\r\n\r\nok"},
        // Heads whose lines end in a bare LF (hand-written servers) are read as browsers read them; the body
        // after such a head is left as it came.
        {"GET", "HTTP/1.1", "HTTP/1.1 200 OK\nContent-Length: 6\nX-G: 7\n\na\n\nb\r\n",
         "HTTP/1.1 200 OK\r\nX-G: 7\r\nContent-Length: 6\r\n\r\na\n\nb\r\n"},
        {"GET", "HTTP/1.1", "HTTP/1.1 202 Accepted\nX-H: 8\r\nContent-Length: 2\n\r\nok",
         "HTTP/1.1 202 Accepted\r\nX-H: 8\r\nContent-Length: 2\r\n\r\nok"},
        {"GET", "HTTP/1.0", "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n" + chunk("lf") + "0\r\n\r\n",
         "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nlf"},
    };
    // Each request names the answer it gets by its path.
    RawOrigin origin([&](tcp::socket& s) {
        std::string pending;
        for (;;) {
            const std::string request = readRequest(s, pending);
            if (request.empty())
                return;
            const auto path = request.find(" /") + 2;
            const auto i = std::stoul(request.substr(path, request.find(' ', path) - path));
            asio::write(s, asio::buffer(cases.at(i).sent));
        }
    });
    asio::io_context io;
    auto client = connectTo(io, engine->port());
    std::string pending;
    char buf[4096];
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const auto& c = cases[i];
            const std::string keep = c.version == "HTTP/1.0" ? "Connection: keep-alive\r\n" : "";
            asio::write(client, asio::buffer(c.method + " " + origin.base() + "/" + std::to_string(i) + " " +
                                             c.version + "\r\nHost: x\r\n" + keep + "\r\n"));
            while (pending.size() < c.received.size()) {
                error_code ec;
                const auto n = client.read_some(asio::buffer(buf), ec);
                pending.append(buf, n);
                if (ec)
                    break;
            }
            const std::string got = pending.substr(0, c.received.size());
            if (c.received.size() > 4096) {
                // Where the bytes part, rather than megabytes of them.
                const auto at = std::mismatch(got.begin(), got.end(), c.received.begin()).first - got.begin();
                ASSERT_EQ(got.size(), c.received.size()) << "round " << round << " answer " << i;
                ASSERT_EQ(at, got.size()) << "round " << round << " answer " << i << " differs from byte " << at;
            } else {
                ASSERT_EQ(got, c.received) << "round " << round << " answer " << i;
            }
            pending.erase(0, c.received.size());
        }
    }
    EXPECT_EQ(pending, "");
}

// An origin that notes every request it receives as it came and answers each with "ok".
struct NotingOrigin {
    std::mutex mutex;
    std::vector<std::string> seen;
    RawOrigin origin{[this](tcp::socket& s) {
        std::string pending;
        for (;;) {
            const std::string request = readRequest(s, pending);
            if (request.empty())
                return;
            {
                std::lock_guard lock(mutex);
                seen.push_back(request);
            }
            asio::write(s, asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")));
        }
    }};
};

// Requests with many fields and bodies one after another on one kept connection: each reaches the origin
// byte for byte as the engine sends it, hop-by-hop fields gone, the origin's own Host and a whole body's
// length last (a chunked body goes on as it comes), whatever the request before it was.
TEST_F(EngineTest, RequestsOnOneKeptConnectionReachTheOriginByteForByte) {
    struct Case {
        std::string sent; // by the client, after its request line
        std::string received; // by the origin, after its request line
    };
    NotingOrigin noting;
    auto& [mutex, seen, origin] = noting;
    const std::string host = "Host: 127.0.0.1:" + std::to_string(origin.port()) + "\r\n";
    const std::vector<Case> cases = {
        {"Host: x\r\nUser-Agent: t/1\r\nAccept: */*\r\nAccept-Language: en\r\nCookie: a=1; b=2\r\n"
         "X-Request-Id: 42\r\nReferer: http://x/\r\n\r\n",
         "User-Agent: t/1\r\nAccept: */*\r\nAccept-Language: en\r\nCookie: a=1; b=2\r\nX-Request-Id: 42\r\n"
         "Referer: http://x/\r\n" + host + "\r\n"},
        {"Host: x\r\nConnection: keep-alive, X-Hop\r\nX-Hop: 1\r\nKeep-Alive: 5\r\nTE: trailers\r\n"
         "Proxy-Connection: keep-alive\r\nProxy-Authorization: Basic eDp5\r\nX-Kept: yes\r\n\r\n",
         "X-Kept: yes\r\n" + host + "\r\n"},
        {"Host: x\r\nContent-Type: application/json\r\nContent-Length: 13\r\nX-After: 1\r\n\r\n"
         "{\"a\":[1,2,3]}",
         "Content-Type: application/json\r\nX-After: 1\r\n" + host + "Content-Length: 13\r\n\r\n{\"a\":[1,2,3]}"},
        {"Host: x\r\nAccept-Encoding: gzip, zstd, br\r\nX-Many: 1\r\nX-Many: 2\r\n\r\n",
         "X-Many: 1\r\nX-Many: 2\r\nAccept-Encoding: gzip, br\r\n" + host + "\r\n"},
        {"Host: x\r\nTransfer-Encoding: chunked\r\nX-C: 3\r\n\r\n" + chunk("abc") + chunk("de") +
             "0\r\n\r\n",
         "Transfer-Encoding: chunked\r\nX-C: 3\r\n" + host + "\r\n" + chunk("abc") + chunk("de") + "0\r\n\r\n"},
    };
    asio::io_context io;
    auto client = connectTo(io, engine->port());
    std::string pending;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const std::string method = i == 2 || i == 4 ? "POST" : "GET";
            asio::write(client, asio::buffer(method + " " + origin.base() + "/" + std::to_string(i) +
                                             " HTTP/1.1\r\n" + cases[i].sent));
            ASSERT_EQ(readLengthFramed(client, pending), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
                << "round " << round << " request " << i;
        }
    }
    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 2 * cases.size());
    for (std::size_t k = 0; k < seen.size(); ++k) {
        const std::size_t i = k % cases.size();
        const std::string method = i == 2 || i == 4 ? "POST" : "GET";
        EXPECT_EQ(seen[k], method + " /" + std::to_string(i) + " HTTP/1.1\r\n" + cases[i].received)
            << "request " << k;
    }
}

// A client that waits for 100 Continue gets it from the engine, then its body goes on; the next request on
// the connection, which expects nothing, is answered as usual.
TEST_F(EngineTest, AClientExpecting100GetsItAndTheNextRequestGoesOnAsUsual) {
    NotingOrigin noting;
    auto& [mutex, seen, origin] = noting;
    asio::io_context io;
    auto client = connectTo(io, engine->port());
    asio::write(client, asio::buffer("POST " + origin.base() +
                                     "/up HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
    std::string reply;
    ASSERT_TRUE(readUntil(client, reply, "\r\n\r\n")) << reply;
    EXPECT_EQ(reply, "HTTP/1.1 100 Continue\r\n\r\n");
    reply.clear();
    asio::write(client, asio::buffer(std::string("hello")));
    ASSERT_TRUE(readUntil(client, reply, "ok")) << reply;
    EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    reply.clear();
    asio::write(client, asio::buffer("GET " + origin.base() + "/next HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(readUntil(client, reply, "ok")) << reply;
    EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 2u);
    // An absolute-form target names the host the origin is told.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(origin.port()) + "\r\n";
    EXPECT_EQ(seen[0], "POST /up HTTP/1.1\r\nContent-Length: 5\r\n" + host + "\r\nhello");
    EXPECT_EQ(seen[1], "GET /next HTTP/1.1\r\n" + host + "\r\n");
}

TEST_F(EngineTest, Http10RequestWithoutHostReachesTheOriginWithOne) {
    OriginServer origin;
    asio::io_context io;
    auto client = connectTo(io, engine->port());
    asio::write(client, asio::buffer("GET " + origin.base() + "/head HTTP/1.0\r\n\r\n"));
    const std::string reply = readToEnd(client);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 ", 0), 0u) << reply;
    ASSERT_EQ(origin.requests().size(), 1u);
    const std::string head = origin.requests()[0].head;
    EXPECT_NE(head.find("Host: 127.0.0.1:" + std::to_string(origin.port()) + "\r\n"), std::string::npos)
        << head;
}

TEST_F(EngineTest, Http10ClientOfAStreamedChunkedResponseGetsItUnchunkedThenTheClose) {
    RawOrigin events([](tcp::socket& s) {
        std::string pending;
        if (readRequest(s, pending).empty())
            return;
        asio::write(s, asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                                                "Transfer-Encoding: chunked\r\n\r\n") +
                                    chunk("data: a\n\n") + chunk("data: b\n\n") + "0\r\n\r\n"));
        readToEnd(s);
    });
    asio::io_context io;
    auto client = connectTo(io, engine->port());
    asio::write(client,
                asio::buffer("GET " + events.base() + "/events HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    const std::string reply = readToEnd(client);
    const std::string head = headOf(reply);
    EXPECT_NE(head.find("\r\nConnection: close\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos) << head;
    EXPECT_EQ(reply.substr(head.size()), "data: a\n\ndata: b\n\n");
}

// An event stream that stays open: while it flows its entry has no duration and its full copy holds the
// events that came so far; once it ends it holds them all.
TEST_F(EngineTest, AStreamStillArrivingShowsTheEventsSoFar) {
    Latch firstShown;
    RawOrigin events([&](tcp::socket& s) {
        std::string pending;
        if (readRequest(s, pending).empty())
            return;
        asio::write(s, asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                                                "Transfer-Encoding: chunked\r\n\r\n") +
                                    chunk("data: one\n\n")));
        firstShown.wait(std::chrono::seconds(30));
        asio::write(s, asio::buffer(chunk("data: two\n\n") + "0\r\n\r\n"));
        readToEnd(s);
    });
    asio::io_context io;
    auto client = connectTo(io, engine->port());
    asio::write(client, asio::buffer("GET " + events.base() + "/events HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string received;
    ASSERT_TRUE(readUntil(client, received, "data: one"));
    // The row and the full copy are read apart: the row read first may be a version from before the body came.
    const json flowing = waitForEntry("/events", [&](const json& e) {
        return e.contains("response") && e.value("receiving", false) &&
               bodyOf(fullEntry(e)["response"]) == "data: one\n\n";
    });
    firstShown.release();
    ASSERT_FALSE(flowing.is_null()) << "the entry showed nothing of the stream while it flowed";
    EXPECT_FALSE(flowing.contains("duration_ms"));
    EXPECT_EQ(flowing.value("receiving", false), true);
    EXPECT_EQ(validateEntry(flowing), "");
    ASSERT_TRUE(readUntil(client, received, "0\r\n\r\n"));
    const json ended = fullEntry(waitForEntry("/events"));
    EXPECT_EQ(bodyOf(ended["response"]), "data: one\n\ndata: two\n\n");
    EXPECT_TRUE(ended.contains("duration_ms"));
    EXPECT_FALSE(ended.contains("receiving"));
}

} // namespace
