// Memory of a long capture: keep-alive GETs with 1 KiB bodies through the engine until millions of exchanges
// are stored, printing the engine's resident memory per stored exchange at each million, then checking that
// a sample of stored bodies reads back byte for byte. Prints "<name> <value> <unit>" lines.
//
// Arguments: [exchanges to store, default 3000000] [client connections, default 32].
// OSTREVO_BODY_MEMORY_BUDGET (bytes) sets the engine's body memory budget, as for the app.
#include "BenchSupport.h"
#include "ostrevo_core.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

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
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using ostrevo::bench::bodyFor;
using ostrevo::bench::rssBytes;

namespace {


class Origin {
public:
    Origin() : server_([](tcp::socket socket) { return serve(std::move(socket)); }) {}
    std::uint16_t port() const { return server_.port(); }

private:
    static asio::awaitable<void> serve(tcp::socket socket) {
        constexpr auto tok = asio::as_tuple(asio::use_awaitable);
        socket.set_option(tcp::no_delay(true));
        beast::flat_buffer buf;
        for (;;) {
            http::request_parser<http::empty_body> parser;
            auto [ec, n] = co_await http::async_read(socket, buf, parser, tok);
            if (ec)
                co_return;
            const std::string body = bodyFor(parser.get().target());
            const std::string response =
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1024\r\n\r\n" + body;
            auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(response), tok);
            if (wec)
                co_return;
        }
    }

    ostrevo::bench::LoopbackServer server_;
};

// One blocking keep-alive client connection.
class Client {
public:
    explicit Client(std::uint16_t port) : socket_(io_) {
        socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        socket_.set_option(tcp::no_delay(true));
    }
    bool once(const std::string& url) {
        const std::string request =
            "GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: bench\r\nAccept: */*\r\n\r\n";
        boost::system::error_code ec;
        asio::write(socket_, asio::buffer(request), ec);
        if (ec)
            return false;
        http::response_parser<http::string_body> parser;
        parser.body_limit(1 << 20);
        http::read(socket_, buffer_, parser, ec);
        return !ec && parser.get().body().size() == 1024;
    }

private:
    asio::io_context io_;
    tcp::socket socket_;
    beast::flat_buffer buffer_;
};

// The stored entry's response body equals what the origin sent for its request; false when it is gone or
// differs.
bool readsBackIdentical(std::uint64_t seq) {
    char* text = ostrevo_get_entry(("e" + std::to_string(seq)).c_str());
    if (!text)
        return false;
    const auto entry = nlohmann::json::parse(text, nullptr, false);
    ostrevo_free_string(text);
    if (!entry.is_object() || !entry.contains("response"))
        return false;
    const std::string url = entry["request"].value("url", "");
    const auto slash = url.find('/', url.find("//") + 2);
    std::string body;
    for (const auto& b : entry["response"]["body"])
        body.push_back(static_cast<char>(b.get<int>()));
    return slash != std::string::npos && body == bodyFor(url.substr(slash));
}

} // namespace

int main(int argc, char** argv) {
    const long target = argc > 1 ? std::atol(argv[1]) : 3000000;
    const int connections = argc > 2 ? std::atoi(argv[2]) : 32;
    Origin origin;
    const auto dir = std::filesystem::temp_directory_path() / ("ostrevo-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("OSTREVO_PORT", "0", 1);
    ::setenv("OSTREVO_DATA_DIR", dir.c_str(), 1);
    ostrevo_set_ssl_mitm_rules_path((dir / "ssl_mitm_rules.json").c_str());
    ostrevo_set_breakpoint_rules_path((dir / "breakpoint_rules.json").c_str());
    if (ostrevo_init(9090) != OSTREVO_OK || ostrevo_start() != OSTREVO_OK) {
        std::fprintf(stderr, "engine did not start\n");
        return 1;
    }
    const std::uint16_t proxy = ostrevo_get_port();
    const std::string base = "http://127.0.0.1:" + std::to_string(origin.port()) + "/item/";
    const long startRss = rssBytes();

    std::atomic<long> issued{0};
    std::atomic<long> done{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int i = 0; i < connections; ++i)
        threads.emplace_back([&] {
            Client c(proxy);
            for (long n; (n = issued.fetch_add(1)) < target;) {
                if (!c.once(base + std::to_string(n))) {
                    failed = true;
                    return;
                }
                ++done;
            }
        });
    for (long next = 1000000; next <= target && !failed;) {
        if (done.load() >= next) {
            std::printf("rss_at_%ldk %.0f MiB\n", next / 1000, static_cast<double>(rssBytes()) / (1 << 20));
            std::fflush(stdout);
            next += 1000000;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (auto& t : threads)
        t.join();
    if (failed) {
        std::fprintf(stderr, "an exchange through the proxy failed\n");
        return 1;
    }
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    const long rss = rssBytes();
    std::printf("exchanges_stored %ld count\n", done.load());
    std::printf("exchange_rate %.0f req/s\n", static_cast<double>(done.load()) / secs);
    std::printf("engine_rss %.0f MiB\n", static_cast<double>(rss) / (1 << 20));
    std::printf("rss_per_exchange %.0f bytes\n",
                static_cast<double>(rss - startRss) / static_cast<double>(done));

    // Early, middle and late entries: kept in memory and, past the budget, read back from the body file.
    long identical = 0;
    long checked = 0;
    for (long seq = 1; seq <= target; seq += std::max(1L, target / 997), ++checked)
        identical += readsBackIdentical(static_cast<std::uint64_t>(seq));
    identical += readsBackIdentical(static_cast<std::uint64_t>(target));
    ++checked;
    std::printf("bodies_identical %ld/%ld count\n", identical, checked);

    ostrevo_stop();
    std::filesystem::remove_all(dir);
    return identical == checked ? 0 : 1;
}
