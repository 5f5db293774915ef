// WebSocket exchanges through a real engine: Beast clients by every route the proxy intercepts, a client we
// did not write, and what ostrevo_get_ws_frames' engine side answers meanwhile.
#include "../EngineTestFixture.h"
#include "SnapshotValidator.h"
#include "WsEchoOrigin.h"
#include "base/Limits.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

using namespace ostrevo::test;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

enum class Route { absoluteForm, plainInConnect, plainInBlindConnect, tlsInConnect };

class WebSocketCapture : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})"), OSTREVO_OK);
    }

    tcp::socket connectToProxy() {
        tcp::socket socket(io);
        socket.connect({asio::ip::make_address("127.0.0.1"), engine->port()});
        return socket;
    }

    // CONNECT through the proxy; the 200 is read to its end and nothing past it.
    void openTunnel(tcp::socket& socket, std::uint16_t port, const std::string& host = "localhost") {
        const std::string authority = host + ":" + std::to_string(port);
        asio::write(socket,
                    asio::buffer("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
        std::string head;
        char c = 0;
        while (!head.ends_with("\r\n\r\n")) {
            asio::read(socket, asio::buffer(&c, 1));
            head += c;
        }
        ASSERT_TRUE(head.starts_with("HTTP/1.1 200")) << head;
    }

    // The id of the WebSocket entry, once its 101 is recorded.
    std::string webSocketEntryId() {
        json found;
        waitForSnapshot([this] { return engine->filteredTraffic(); },
                        [&](const json& list) {
                            for (const auto& e : list)
                                if (e.value("is_websocket", false)) {
                                    found = e;
                                    return true;
                                }
                            return false;
                        });
        return found.value("id", "");
    }

    json framesWhen(const std::string& id, const std::function<bool(const json&)>& done) {
        json last;
        waitForSnapshot(
            [&] {
                auto text = engine->webSocketFrames(id);
                return text ? *text : std::string("[]");
            },
            [&](const json& j) {
                last = j;
                return j.is_object() && done(j);
            });
        return last;
    }

    static std::vector<std::string> sent(const json& snapshot, const std::string& direction) {
        std::vector<std::string> out;
        for (const auto& f : snapshot["frames"])
            if (f["direction"] == direction)
                out.push_back(f["opcode"].get<std::string>() + (f["fin"].get<bool>() ? "" : " fin=false") +
                              " [" + f["payload_text"].get<std::string>() + "]");
        return out;
    }

    asio::io_context io;
};

// What a client says and reads back; the origin's echoes and its ping come back in between.
template <class Next> void converse(websocket::stream<Next>& ws) {
    beast::flat_buffer buf;
    ws.text(true);
    ws.write(asio::buffer(std::string("hello")));
    ws.read(buf);
    EXPECT_EQ(beast::buffers_to_string(buf.data()), "hello");
    buf.consume(buf.size());
    ws.binary(true);
    ws.write(asio::buffer(std::string("\x00\xff\x10", 3)));
    ws.read(buf);
    buf.consume(buf.size());
    ws.ping("p1");
    ws.text(true);
    ws.write(asio::buffer(std::string("server-ping"))); // the origin pings; Beast answers while reading
    ws.read(buf);
    buf.consume(buf.size());
    // A fragmented message with a ping between its fragments.
    ws.write_some(false, asio::buffer(std::string("Hel")));
    ws.ping("");
    ws.write_some(true, asio::buffer(std::string("lo")));
    ws.read(buf);
    EXPECT_EQ(beast::buffers_to_string(buf.data()), "Hello");
    buf.consume(buf.size());
    beast::error_code ec;
    ws.close(websocket::close_reason(websocket::close_code::normal, "bye"), ec);
    // A TLS tunnel may end without close_notify once both closes have passed.
    EXPECT_TRUE(!ec || ec == ssl::error::stream_truncated) << ec.message();
}

template <class Next> void offerCompression(websocket::stream<Next>& ws) {
    websocket::permessage_deflate pmd;
    pmd.client_enable = true;
    ws.set_option(pmd);
}

class WebSocketRoutes : public WebSocketCapture, public ::testing::WithParamInterface<Route> {};

} // namespace

TEST_P(WebSocketRoutes, EveryFrameIsRecordedBothWaysAndTheCloseEndsTheRecord) {
    const Route route = GetParam();
    WsEchoOrigin origin(route == Route::tlsInConnect);
    // 127.0.0.1 is outside the interception rules: its tunnel is looked into, not intercepted.
    const bool numeric = route == Route::absoluteForm || route == Route::plainInBlindConnect;
    const std::string authority = (numeric ? "127.0.0.1:" : "localhost:") + std::to_string(origin.port());
    auto socket = connectToProxy();
    websocket::response_type res;
    if (route == Route::tlsInConnect) {
        openTunnel(socket, origin.port());
        ssl::context ctx(ssl::context::tls_client);
        ctx.add_certificate_authority(asio::buffer(engine->caCertificate().value()));
        ctx.set_verify_mode(ssl::verify_peer);
        websocket::stream<ssl::stream<tcp::socket&>> ws(socket, ctx);
        SSL_set_tlsext_host_name(ws.next_layer().native_handle(), "localhost");
        ws.next_layer().set_verify_callback(ssl::host_name_verification("localhost"));
        ws.next_layer().handshake(ssl::stream_base::client);
        offerCompression(ws);
        ws.handshake(res, authority, "/chat");
        converse(ws);
    } else {
        if (route == Route::plainInConnect)
            openTunnel(socket, origin.port());
        if (route == Route::plainInBlindConnect)
            openTunnel(socket, origin.port(), "127.0.0.1");
        websocket::stream<tcp::socket&> ws(socket);
        offerCompression(ws);
        ws.handshake(res, authority,
                     route == Route::absoluteForm ? "http://" + authority + "/chat" : "/chat");
        converse(ws);
    }
    // The offer never reaches the origin, so nothing is compressed.
    EXPECT_EQ(res[http::field::sec_websocket_extensions], "");
    ASSERT_EQ(origin.extensionOffers(), std::vector<std::string>{""});

    const std::string id = webSocketEntryId();
    ASSERT_FALSE(id.empty());
    const json snapshot = framesWhen(id, [](const json& j) { return j.contains("closed_at_ms"); });
    EXPECT_EQ(validateWsSnapshot(snapshot.dump()), "");
    EXPECT_EQ(snapshot["entry_id"], id);
    EXPECT_EQ(sent(snapshot, "client_to_server"),
              (std::vector<std::string>{"text [hello]", "binary [00 ff 10]", "ping [p1]",
                                        "text [server-ping]", "pong [hi]", "text fin=false [Hel]", "ping []",
                                        "continuation [lo]", "close [1000 bye]"}));
    const auto fromServer = sent(snapshot, "server_to_client");
    ASSERT_EQ(fromServer.size(), 8u) << testing::PrintToString(fromServer);
    EXPECT_EQ(std::vector<std::string>(fromServer.begin(), fromServer.begin() + 7),
              (std::vector<std::string>{"text [hello]", "binary [00 ff 10]", "pong [p1]", "ping [hi]",
                                        "text [server-ping]", "pong []", "text [Hello]"}));
    EXPECT_TRUE(fromServer.back().starts_with("close [1000")) << fromServer.back();
    EXPECT_EQ(snapshot["frame_count"], 17);
    std::set<std::int64_t> indexes;
    for (const auto& f : snapshot["frames"])
        indexes.insert(f["index"].get<std::int64_t>());
    EXPECT_EQ(indexes.size(), 17u);
    EXPECT_EQ(*indexes.rbegin(), 16);
    EXPECT_GE(snapshot["closed_at_ms"].get<std::uint64_t>(),
              snapshot["connected_at_ms"].get<std::uint64_t>());
    EXPECT_GE(snapshot["closed_at_ms"].get<std::uint64_t>(),
              snapshot["frames"].back()["timestamp_ms"].get<std::uint64_t>());
    const auto entry = waitForEntry("/chat", [](const json& e) { return e.contains("duration_ms"); });
    EXPECT_EQ(entry["response"]["status_code"], 101);
    EXPECT_EQ(entry["request"]["url"],
              (route == Route::tlsInConnect ? "https://" : "http://") + authority + "/chat");
    for (const auto& e : json::parse(engine->filteredTraffic()))
        EXPECT_NE(e["request"]["method"], "CONNECT")
            << "a tunnel served by the engine records only what is inside";
}

INSTANTIATE_TEST_SUITE_P(Routes, WebSocketRoutes,
                         ::testing::Values(Route::absoluteForm, Route::plainInConnect,
                                           Route::plainInBlindConnect, Route::tlsInConnect),
                         [](const auto& info) {
                             switch (info.param) {
                             case Route::absoluteForm:
                                 return std::string("AbsoluteForm");
                             case Route::plainInConnect:
                                 return std::string("PlainInConnect");
                             case Route::plainInBlindConnect:
                                 return std::string("PlainInBlindConnect");
                             default:
                                 return std::string("TlsInConnect");
                             }
                         });

TEST_F(WebSocketCapture, ALargeBinaryFrameIsCutAndMarkedTruncated) {
    WsEchoOrigin origin;
    const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
    auto socket = connectToProxy();
    websocket::stream<tcp::socket&> ws(socket);
    ws.auto_fragment(false);
    ws.handshake(authority, "http://" + authority + "/big");
    ws.binary(true);
    ws.write(asio::buffer(std::string(102400, '\xfe')));
    beast::flat_buffer buf;
    ws.read(buf);
    EXPECT_EQ(buf.size(), 102400u);
    const std::string id = webSocketEntryId();
    const json snapshot = framesWhen(id, [](const json& j) { return j["frames"].size() == 2; });
    for (const auto& f : snapshot["frames"]) {
        EXPECT_EQ(f["opcode"], "binary");
        EXPECT_EQ(f["payload_bytes"], 102400);
        EXPECT_TRUE(f["truncated"].get<bool>());
        EXPECT_EQ(f["payload_text"].get<std::string>().substr(0, 8), "fe fe fe");
        EXPECT_EQ(f["payload_text"].get<std::string>().size(), 65536u * 3 - 1);
    }
    EXPECT_FALSE(snapshot.contains("closed_at_ms"));
}

TEST_F(WebSocketCapture, TheRecordStartsEmptyAtThe101AndOnlyWebSocketEntriesHaveOne) {
    OriginServer origin;
    ProxyClient plain(engine->port());
    ASSERT_EQ(plain.request("GET", origin.base() + "/hello").status, 200);
    const auto plainEntry = waitForEntry("/hello");

    auto socket = connectToProxy();
    asio::write(socket, asio::buffer("GET " + origin.base() +
                                     "/ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                     "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                     "Sec-WebSocket-Version: 13\r\n\r\n"));
    asio::streambuf head;
    asio::read_until(socket, head, "\r\n\r\n");
    const std::string id = webSocketEntryId();
    auto text = engine->webSocketFrames(id);
    ASSERT_TRUE(text.has_value());
    const auto first = json::parse(*text);
    EXPECT_EQ(first["frames"], json::array());
    EXPECT_EQ(first["frame_count"], 0);
    EXPECT_FALSE(first.contains("closed_at_ms"));
    EXPECT_EQ(validateWsSnapshot(*text), "");

    for (const std::string other : {plainEntry["id"].get<std::string>(), std::string("e999999"),
                                    std::string("har-1"), std::string("replay-1"), std::string("")})
        EXPECT_FALSE(engine->webSocketFrames(other).has_value()) << other;

    // A garbage stream after the 101: one "unknown" frame, the bytes still relayed, others unaffected.
    const std::string garbage = "\xff\xff this is not a WebSocket frame";
    asio::write(socket, asio::buffer(garbage));
    std::string echoed(garbage.size(), '\0');
    asio::read(socket, asio::buffer(echoed));
    EXPECT_EQ(echoed, garbage);
    const json broken = framesWhen(id, [](const json& j) { return j["frames"].size() == 2; });
    for (const auto& f : broken["frames"])
        EXPECT_EQ(f["opcode"], "unknown");
    asio::write(socket, asio::buffer(std::string("\x81\x85\x00\x00\x00\x00hello", 11)));
    ProxyClient other(engine->port());
    EXPECT_EQ(other.request("GET", origin.base() + "/hello").status, 200);
    asio::read(socket, asio::buffer(echoed.data(), 11));
    EXPECT_EQ(json::parse(*engine->webSocketFrames(id))["frame_count"], 2);

    socket.close();
    framesWhen(id, [](const json& j) { return j.contains("closed_at_ms"); });
    ASSERT_EQ(engine->clearTraffic(), OSTREVO_OK);
    EXPECT_FALSE(engine->webSocketFrames(id).has_value());
}

TEST_F(WebSocketCapture, SnapshotsTakenWhileFramesStreamAreEachWhole) {
    WsEchoOrigin origin;
    const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
    auto socket = connectToProxy();
    websocket::stream<tcp::socket&> ws(socket);
    ws.handshake(authority, "http://" + authority + "/stream");
    const std::string id = webSocketEntryId();

    // Past the number of frames kept, so the oldest go while snapshots are taken.
    constexpr int kMessages = 3000;
    std::atomic<bool> streaming = true;
    std::thread client([&] {
        const std::string message(1024, 's');
        beast::flat_buffer buf;
        beast::error_code ec;
        for (int i = 0; i < kMessages && !ec; ++i) {
            ws.write(asio::buffer(message), ec);
            if (!ec)
                ws.read(buf, ec);
            buf.consume(buf.size());
        }
        streaming = false;
    });
    std::int64_t lastCount = 0;
    std::string problem;
    while (streaming && problem.empty()) {
        const auto text = engine->webSocketFrames(id);
        if (!text) {
            problem = "no snapshot";
            break;
        }
        problem = validateWsSnapshot(*text);
        const auto snapshot = json::parse(*text, nullptr, false);
        if (!problem.empty() || snapshot.is_discarded())
            break;
        const std::int64_t count = snapshot["frame_count"];
        const auto& frames = snapshot["frames"];
        if (count < lastCount)
            problem = "frame_count went back";
        for (std::size_t i = 0; i < frames.size() && problem.empty(); ++i)
            if (frames[i]["index"] != count - static_cast<std::int64_t>(frames.size() - i))
                problem = "frames are not the newest in order";
        lastCount = count;
    }
    client.join();
    EXPECT_EQ(problem, "");
    const json done = framesWhen(id, [](const json& j) { return j["frame_count"] == 2 * kMessages; });
    EXPECT_EQ(done["frames"].size(), ostrevo::core::limits::kWebSocketFramesKept);
}

TEST_F(WebSocketCapture, StopClosesOpenRecordsAndTheyOutliveARestart) {
    WsEchoOrigin origin;
    const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
    auto socket = connectToProxy();
    websocket::stream<tcp::socket&> ws(socket);
    ws.handshake(authority, "http://" + authority + "/live");
    ws.write(asio::buffer(std::string("still open")));
    beast::flat_buffer buf;
    ws.read(buf);
    const std::string id = webSocketEntryId();
    framesWhen(id, [](const json& j) { return j["frames"].size() == 2; });
    ASSERT_EQ(engine->stop(), OSTREVO_OK);
    const json stopped = framesWhen(id, [](const json& j) { return j.contains("closed_at_ms"); });
    ASSERT_EQ(engine->start(), OSTREVO_OK);
    const auto again = json::parse(engine->webSocketFrames(id).value());
    EXPECT_EQ(again["frames"].size(), 2u);
    EXPECT_EQ(again["closed_at_ms"], stopped["closed_at_ms"]);
}

// A client we did not write: python3-websockets, through CONNECT, with its default compression offer.
TEST_F(WebSocketCapture, PythonWebsocketsThroughConnectIsRecorded) {
    // Debian's interpreter, where the package installs, ahead of any other on the path.
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    if (std::system((python + " -c 'import websockets' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "python3-websockets is not installed (scripts/install-deps.sh installs it)";
    WsEchoOrigin origin;
    const auto script = dir / "client.py";
    std::ofstream(script) << R"(import asyncio, socket, sys
import websockets
proxy, port = int(sys.argv[1]), int(sys.argv[2])
async def main():
    s = socket.create_connection(("127.0.0.1", proxy))
    s.sendall(f"CONNECT localhost:{port} HTTP/1.1\r\nHost: localhost:{port}\r\n\r\n".encode())
    head = b""
    while not head.endswith(b"\r\n\r\n"):
        head += s.recv(1)
    assert head.startswith(b"HTTP/1.1 200"), head
    async with websockets.connect(f"ws://localhost:{port}/py", sock=s) as ws:
        await ws.send("hello from python")
        print(await ws.recv())
asyncio.run(main())
)";
    const std::string command = python + " " + script.string() + " " + std::to_string(engine->port()) + " " +
                                std::to_string(origin.port()) + " 2>&1";
    std::string output;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char chunk[256];
        while (std::fgets(chunk, sizeof chunk, p))
            output += chunk;
        EXPECT_EQ(::pclose(p), 0) << output;
    }
    EXPECT_EQ(output, "hello from python\n");
    const std::string id = webSocketEntryId();
    const json snapshot = framesWhen(id, [](const json& j) { return j.contains("closed_at_ms"); });
    EXPECT_EQ(sent(snapshot, "client_to_server").front(), "text [hello from python]");
    EXPECT_EQ(sent(snapshot, "server_to_client").front(), "text [hello from python]");
}
