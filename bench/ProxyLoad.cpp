// The load generator of bench/proxy-vs-nginx.sh for what wrk cannot do: keep-alive HTTPS through a CONNECT
// tunnel (or straight to a TLS server), WebSocket echo round trips, and a WebSocket echo origin.
// Each load runs 2 threads with the connections spread over them, as wrk -t2 does, and the origin 2; the
// environment's OSTREVO_LOAD_THREADS gives another count to both, so they can outrun the proxy measured.
//   https <port> <via-proxy 0|1> <origin host:port> <seconds> <connections> [new]  -> "<req/s> <failed>"
//         new: one request per connection (Connection: close), so a full handshake each (no session kept)
//   ws <port> <target> <host:port> <seconds> <connections>                    -> "<msg/s> <failed>"
//   ws-origin                         -> prints "port <n>", echoes every message until stdin closes
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

int threadCount() {
    const char* given = std::getenv("OSTREVO_LOAD_THREADS");
    const int n = given ? std::atoi(given) : 0;
    return n > 0 ? n : 2;
}

struct Counters {
    std::atomic<bool> stop{false};
    std::atomic<long> done{0};
    std::atomic<long> failed{0};
};

tcp::endpoint loopback(std::uint16_t port) {
    return {asio::ip::make_address("127.0.0.1"), port};
}

asio::awaitable<void> httpsClient(std::uint16_t port, bool viaProxy, std::string origin, ssl::context& tls,
                                  bool newEach, Counters& c) {
    const std::string request = "GET /item HTTP/1.1\r\nHost: " + origin +
                                "\r\nUser-Agent: bench/1.0\r\nAccept: */*\r\n" +
                                (newEach ? "Connection: close\r\n" : "") + "\r\n";
    while (!c.stop) {
        try {
            tcp::socket socket(co_await asio::this_coro::executor);
            co_await socket.async_connect(loopback(port), asio::use_awaitable);
            socket.set_option(tcp::no_delay(true));
            if (viaProxy) {
                co_await asio::async_write(
                    socket, asio::buffer("CONNECT " + origin + " HTTP/1.1\r\nHost: " + origin + "\r\n\r\n"),
                    asio::use_awaitable);
                std::string head;
                co_await asio::async_read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n",
                                                asio::use_awaitable);
                if (head.rfind("HTTP/1.1 200", 0) != 0)
                    throw std::runtime_error("CONNECT refused");
            }
            ssl::stream<tcp::socket> stream(std::move(socket), tls);
            SSL_set_tlsext_host_name(stream.native_handle(), "localhost");
            co_await stream.async_handshake(ssl::stream_base::client, asio::use_awaitable);
            beast::flat_buffer buffer;
            while (!c.stop) {
                co_await asio::async_write(stream, asio::buffer(request), asio::use_awaitable);
                http::response<http::string_body> res;
                co_await http::async_read(stream, buffer, res, asio::use_awaitable);
                if (res.result_int() != 200 || res.body().size() != 1024)
                    throw std::runtime_error("bad answer");
                ++c.done;
                if (newEach)
                    break;
            }
        } catch (const std::exception&) {
            if (!c.stop)
                ++c.failed;
        }
    }
}

asio::awaitable<void> wsClient(std::uint16_t port, std::string target, std::string host, Counters& c) {
    while (!c.stop) {
        try {
            tcp::socket socket(co_await asio::this_coro::executor);
            co_await socket.async_connect(loopback(port), asio::use_awaitable);
            socket.set_option(tcp::no_delay(true));
            websocket::stream<tcp::socket> ws(std::move(socket));
            co_await ws.async_handshake(host, target, asio::use_awaitable);
            const std::string message(1024, 'm');
            beast::flat_buffer buffer;
            while (!c.stop) {
                co_await ws.async_write(asio::buffer(message), asio::use_awaitable);
                co_await ws.async_read(buffer, asio::use_awaitable);
                buffer.consume(buffer.size());
                ++c.done;
            }
            co_await ws.async_close(websocket::close_code::normal, asio::use_awaitable);
        } catch (const std::exception&) {
            if (!c.stop)
                ++c.failed;
        }
    }
}

// Runs connections clients of one kind on threadCount() threads for the given time; prints
// "<per second> <failed>".
template <class Spawn> void run(int seconds, int connections, Spawn spawn) {
    Counters c;
    std::vector<std::unique_ptr<asio::io_context>> ios;
    const int count = threadCount();
    for (int t = 0; t < count; ++t)
        ios.push_back(std::make_unique<asio::io_context>());
    for (int i = 0; i < connections; ++i)
        asio::co_spawn(*ios[static_cast<std::size_t>(i % count)], spawn(c), asio::detached);
    std::vector<std::thread> threads;
    for (auto& io : ios)
        threads.emplace_back([&io] { io->run(); });
    // The first second is warm-up: connections, handshakes, the engine's leaf certificate.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long before = c.done;
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long done = c.done - before;
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    c.stop = true;
    for (auto& io : ios)
        io->stop();
    for (auto& t : threads)
        t.join();
    std::printf("%.0f %ld\n", static_cast<double>(done) / secs, c.failed.load());
}

asio::awaitable<void> echo(tcp::socket socket) {
    try {
        socket.set_option(tcp::no_delay(true));
        websocket::stream<tcp::socket> ws(std::move(socket));
        co_await ws.async_accept(asio::use_awaitable);
        beast::flat_buffer buffer;
        for (;;) {
            co_await ws.async_read(buffer, asio::use_awaitable);
            ws.text(ws.got_text());
            co_await ws.async_write(buffer.data(), asio::use_awaitable);
            buffer.consume(buffer.size());
        }
    } catch (const std::exception&) {
    }
}

asio::awaitable<void> acceptEchoes(tcp::acceptor& acceptor) {
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
        if (ec)
            co_return;
        auto strand = asio::make_strand(acceptor.get_executor());
        asio::co_spawn(strand, echo(std::move(socket)), asio::detached);
    }
}

int wsOrigin() {
    asio::io_context io;
    tcp::acceptor acceptor(io, loopback(0));
    std::printf("port %u\n", static_cast<unsigned>(acceptor.local_endpoint().port()));
    std::fflush(stdout);
    asio::co_spawn(io, acceptEchoes(acceptor), asio::detached);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount(); ++t)
        threads.emplace_back([&io] { io.run(); });
    for (std::string line; std::getline(std::cin, line);) {
    }
    io.stop();
    for (auto& t : threads)
        t.join();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "ws-origin")
        return wsOrigin();
    if (mode == "https" && (argc == 7 || (argc == 8 && std::string(argv[7]) == "new"))) {
        const auto port = static_cast<std::uint16_t>(std::atoi(argv[2]));
        const bool viaProxy = std::atoi(argv[3]) != 0;
        const std::string origin = argv[4];
        // Certificates are not checked: the figure is about the relaying side's work. TLS 1.3 suites in a
        // browser's order (the library's own puts AES-256 with SHA-384 first), so that a server taking the
        // client's choice does what it does for browsers.
        ssl::context tls(ssl::context::tls_client);
        tls.set_verify_mode(ssl::verify_none);
        // Even unchecked, the library builds and checks the server's chain on every handshake and drops the
        // outcome; the load skips that work, which is its own and not the server's.
        SSL_CTX_set_cert_verify_callback(tls.native_handle(), [](X509_STORE_CTX*, void*) { return 1; }, nullptr);
        SSL_CTX_set_ciphersuites(tls.native_handle(),
                                 "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256");
        run(std::atoi(argv[5]), std::atoi(argv[6]),
            [&](Counters& c) { return httpsClient(port, viaProxy, origin, tls, argc == 8, c); });
        return 0;
    }
    if (mode == "ws" && argc == 7) {
        const auto port = static_cast<std::uint16_t>(std::atoi(argv[2]));
        const std::string target = argv[3];
        const std::string host = argv[4];
        run(std::atoi(argv[5]), std::atoi(argv[6]),
            [&](Counters& c) { return wsClient(port, target, host, c); });
        return 0;
    }
    std::fprintf(stderr, "usage: %s https|ws|ws-origin ...\n", argv[0]);
    return 2;
}
