// Large bodies through the engine: one 50 MB download direct and proxied, and many downloads that the
// client abandons after the head (RSS growth of the process that runs the engine).
// Prints "<name> <value> <unit>" lines. Arguments: [cancelled downloads, default 2000].
#include "BenchSupport.h"
#include "engine/Engine.h"

#include <boost/asio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace ostrevo::core;
using ostrevo::bench::LoopbackServer;
using ostrevo::bench::rssBytes;

namespace {

constexpr std::size_t kBodyBytes = 50 * 1000 * 1000;
constexpr auto tok = asio::as_tuple(asio::use_awaitable);

// A keep-alive origin answering every request with the same 50 MB body (Content-Length).
class BigOrigin {
public:
    BigOrigin()
        : body_(kBodyBytes, 'b'),
          head_("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                std::to_string(kBodyBytes) + "\r\n\r\n"),
          server_([this](tcp::socket socket) { return serve(std::move(socket)); }, 4096) {}
    std::uint16_t port() const { return server_.port(); }

private:
    asio::awaitable<void> serve(tcp::socket socket) {
        std::string in;
        for (int served = 0; served < 1000; ++served) {
            // Reads until the end of a request head; bodies are not expected.
            while (in.find("\r\n\r\n") == std::string::npos) {
                char data[4096];
                auto [ec, n] = co_await socket.async_read_some(asio::buffer(data), tok);
                if (ec)
                    co_return;
                in.append(data, n);
            }
            in.erase(0, in.find("\r\n\r\n") + 4);
            std::vector<asio::const_buffer> out{asio::buffer(head_), asio::buffer(body_)};
            auto [wec, wn] = co_await asio::async_write(socket, out, tok);
            if (wec)
                co_return;
        }
    }

    std::string body_;
    std::string head_;
    // Last: stopped before the bodies it serves go away.
    LoopbackServer server_;
};

tcp::socket connectTo(asio::io_context& io, std::uint16_t port) {
    tcp::socket s(io);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    return s;
}

// Reads one response with a Content-Length body; the number of body bytes read.
std::size_t download(std::uint16_t port, const std::string& target) {
    asio::io_context io;
    auto s = connectTo(io, port);
    const std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    asio::write(s, asio::buffer(req));
    std::vector<char> buf(1 << 20);
    std::string head;
    std::size_t body = 0;
    std::size_t length = 0;
    boost::system::error_code ec;
    for (;;) {
        const auto n = s.read_some(asio::buffer(buf), ec);
        if (ec)
            return body;
        if (length == 0) {
            head.append(buf.data(), n);
            const auto end = head.find("\r\n\r\n");
            if (end == std::string::npos)
                continue;
            const auto cl = head.find("Content-Length: ");
            length = std::strtoull(head.c_str() + cl + 16, nullptr, 10);
            body = head.size() - end - 4;
        } else {
            body += n;
        }
        if (body >= length)
            return body;
    }
}

double secondsFor(std::uint16_t port, const std::string& target) {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = Clock::now();
        const auto got = download(port, target);
        runs.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        if (got != kBodyBytes)
            std::fprintf(stderr, "download incomplete: %zu bytes\n", got);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// Sends a request, waits for the first bytes of the answer and leaves.
void cancelAfterHead(std::uint16_t proxy, const std::string& url) {
    asio::io_context io;
    auto s = connectTo(io, proxy);
    const std::string req = "GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    asio::write(s, asio::buffer(req));
    char data[4096];
    boost::system::error_code ec;
    s.read_some(asio::buffer(data), ec);
    s.close(ec);
}

} // namespace

int main(int argc, char** argv) {
    const int cancels = argc > 1 ? std::atoi(argv[1]) : 2000;

    BigOrigin origin;
    const auto dir =
        std::filesystem::temp_directory_path() / ("ostrevo-body-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    EngineConfig config;
    config.bindAddress = "127.0.0.1";
    config.portOverride = 0;
    config.dataDir = dir;
    Engine engine(config);
    engine.setMitmRulesPath((dir / "ssl_mitm_rules.json").c_str());
    engine.init(9090);
    engine.start();
    const std::uint16_t proxy = engine.port();
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/big";

    download(origin.port(), "/big"); // warm-up
    const double direct = secondsFor(origin.port(), "/big");
    const double proxied = secondsFor(proxy, url);
    std::printf("download_50mb_direct %.3f s\n", direct);
    std::printf("download_50mb_proxied %.3f s\n", proxied);
    std::printf("download_50mb_ratio %.1f x\n", proxied / direct);
    engine.clearTraffic();

    const long before = rssBytes();
    std::atomic<int> next{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 16; ++t)
        clients.emplace_back([&] {
            while (next.fetch_add(1) < cancels)
                cancelAfterHead(proxy, url);
        });
    for (auto& c : clients)
        c.join();
    // Let the engine notice the last departures.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long after = rssBytes();
    std::printf("cancelled_downloads %d count\n", cancels);
    std::printf("cancelled_rss_growth %.0f MB\n", static_cast<double>(after - before) / 1e6);

    engine.stop();
    std::filesystem::remove_all(dir);
    return 0;
}
