// What a raw origin receives through a real engine: routing, Host, framing and trailers as the client
// meant them, and framings the engine refuses.
#include "EngineTestFixture.h"
#include "RawOrigin.h"

#include <boost/asio.hpp>

#include <functional>
#include <optional>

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

// Requests and responses whose heads differ in field count and size, one after another: each goes out exactly as
// the one before left nothing behind, hop-by-hop fields gone, the target in origin form and the Host the absolute
// target names; the entries keep the heads as they came. connectionEach: each request on a client connection of
// its own (where what one connection leaves is taken up by the next), else all on one kept connection.
void eachHeadGoesOutAsItsOwn(std::uint16_t enginePort, bool connectionEach,
                             const std::function<json(const std::string& path)>& entryOf) {
    const std::string wide(3000, 'w');
    // Wider than the room a thread keeps for the next connection's heads.
    const std::string wider(20000, 'v');
    std::string many;
    for (int i = 0; i < 24; ++i)
        many += "X-Field-" + std::to_string(i) + ": " + std::string(40 + i * 7, static_cast<char>('a' + i % 26)) +
                "\r\n";
    struct Exchange {
        std::string name;
        std::string clientFields;   // after the request line, for the origin's port
        std::string originFields;   // what the origin must see after "GET /k<i> HTTP/1.1\r\n"
        std::string responseFields; // what the origin answers with before its framing
        std::string deliveredFields; // what the client gets before the length
    };
    // {port} stands for the origin's authority.
    std::vector<Exchange> exchanges = {
        {"many fields, a Host that already names the target",
         "Host: 127.0.0.1:{port}\r\nProxy-Authorization: Basic dTpw\r\nProxy-Connection: keep-alive\r\n" + many +
             "Accept-Encoding: gzip, br\r\n",
         "Host: 127.0.0.1:{port}\r\n" + many + "Accept-Encoding: gzip, br\r\n",
         "Server: o\r\n" + many + "Set-Cookie: a=1\r\nSet-Cookie: b=2\r\n",
         "Server: o\r\n" + many + "Set-Cookie: a=1\r\nSet-Cookie: b=2\r\n"},
        {"few fields, a stale Host, a field the Connection names",
         "Host: stale.example\r\nConnection: X-Drop\r\nX-Drop: 1\r\nAccept-Encoding: gzip, zstd\r\nX-Keep: 2\r\n",
         "X-Keep: 2\r\nAccept-Encoding: gzip\r\nHost: 127.0.0.1:{port}\r\n", "X-One: 1\r\n", "X-One: 1\r\n"},
        {"no Host, one wide field", "X-Wide: " + wide + "\r\n", "X-Wide: " + wide + "\r\nHost: 127.0.0.1:{port}\r\n",
         "X-Wide: " + wide + "\r\nKeep-Alive: timeout=5\r\n", "X-Wide: " + wide + "\r\n"},
        {"no fields but Host", "Host: 127.0.0.1:{port}\r\n", "Host: 127.0.0.1:{port}\r\n", "", ""},
        {"a wider head than any before", "X-Wider: " + wider + "\r\n",
         "X-Wider: " + wider + "\r\nHost: 127.0.0.1:{port}\r\n", "X-Wider: " + wider + "\r\n",
         "X-Wider: " + wider + "\r\n"},
        {"a short head after it", "Host: 127.0.0.1:{port}\r\nX-Short: s\r\n",
         "Host: 127.0.0.1:{port}\r\nX-Short: s\r\n", "X-Short: s\r\n", "X-Short: s\r\n"},
    };

    std::mutex mutex;
    std::vector<std::string> received(exchanges.size());
    // Answers by the request's path: with a connection each, the engine may reach the origin on more than one.
    RawOrigin origin([&](tcp::socket& s) {
        std::string pending;
        for (;;) {
            std::string message = readRequest(s, pending);
            if (message.empty())
                return;
            const std::size_t i = std::stoul(message.substr(message.find("/k") + 2));
            if (i >= exchanges.size())
                return;
            {
                std::lock_guard lock(mutex);
                received[i] = message;
            }
            const std::string answer = "HTTP/1.1 200 OK\r\n" + exchanges[i].responseFields +
                                       "Connection: keep-alive\r\nContent-Length: 2\r\n\r\nok";
            error_code ec;
            asio::write(s, asio::buffer(answer), ec);
        }
    });
    const std::string port = std::to_string(origin.port());
    const auto withPort = [&](std::string text) {
        for (auto at = text.find("{port}"); at != std::string::npos; at = text.find("{port}"))
            text.replace(at, 6, port);
        return text;
    };

    asio::io_context io;
    std::optional<tcp::socket> client;
    std::string pending;
    for (std::size_t i = 0; i < exchanges.size(); ++i) {
        const auto& e = exchanges[i];
        if (connectionEach || !client) {
            client.emplace(connectTo(io, enginePort));
            pending.clear();
        }
        const std::string request = "GET http://127.0.0.1:" + port + "/k" + std::to_string(i) + " HTTP/1.1\r\n" +
                                    withPort(e.clientFields) + "\r\n";
        asio::write(*client, asio::buffer(request));
        ASSERT_TRUE(readUntil(*client, pending, "\r\n\r\nok")) << e.name << ": " << pending;
        EXPECT_EQ(pending.substr(0, pending.find("\r\n\r\nok") + 6),
                  "HTTP/1.1 200 OK\r\n" + e.deliveredFields + "Content-Length: 2\r\n\r\nok")
            << e.name;
        pending.erase(0, pending.find("\r\n\r\nok") + 6);
    }

    {
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < exchanges.size(); ++i)
            EXPECT_EQ(received[i], "GET /k" + std::to_string(i) + " HTTP/1.1\r\n" +
                                       withPort(exchanges[i].originFields) + "\r\n")
                << exchanges[i].name;
    }
    // The entries show each request as the client sent it and each response as the origin did.
    for (std::size_t i = 0; i < exchanges.size(); ++i) {
        const auto full = entryOf("/k" + std::to_string(i));
        const auto headerObject = [](const std::string& fields) {
            json out = json::object();
            for (std::size_t at = 0; at < fields.size();) {
                const auto end = fields.find("\r\n", at);
                const auto line = fields.substr(at, end - at);
                const auto colon = line.find(':');
                const std::string name = line.substr(0, colon), value = line.substr(colon + 2);
                out[name] = out.contains(name) ? out[name].get<std::string>() + (name == "Set-Cookie" ? "\n" : ", ") + value
                                               : value;
                at = end + 2;
            }
            return out;
        };
        EXPECT_EQ(full["request"]["headers"], headerObject(withPort(exchanges[i].clientFields))) << exchanges[i].name;
        EXPECT_EQ(full["response"]["headers"],
                  headerObject(exchanges[i].responseFields + "Connection: keep-alive\r\nContent-Length: 2\r\n"))
            << exchanges[i].name;
        EXPECT_EQ(full["request"]["url"], "http://127.0.0.1:" + port + "/k" + std::to_string(i));
        EXPECT_EQ(full["request"]["path"], "/k" + std::to_string(i));
    }
}

TEST_F(EngineTest, EachHeadOnAKeptConnectionGoesOutAsItsOwn) {
    eachHeadGoesOutAsItsOwn(engine->port(), false,
                            [this](const std::string& path) { return fullEntry(waitForEntry(path)); });
}

TEST_F(EngineTest, EachHeadOnAConnectionOfItsOwnGoesOutAsItsOwn) {
    eachHeadGoesOutAsItsOwn(engine->port(), true,
                            [this](const std::string& path) { return fullEntry(waitForEntry(path)); });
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
