// Engine figures: throughput and added latency of proxied keep-alive requests, snapshot build time and
// memory per captured entry. Prints "<name> <value> <unit>" lines.
#include "Engine.h"
#include "Entry.h"
#include "Filter.h"
#include "TrafficStore.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace ostrevo::core;

namespace {

constexpr auto tok = asio::as_tuple(asio::use_awaitable);

// A keep-alive origin answering every GET with the same 1 KiB body.
class Origin {
public:
    Origin() {
        const std::string body(1024, 'x');
        response_ = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1024\r\n\r\n" + body;
        tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
        acceptor_.open(ep.protocol());
        acceptor_.set_option(tcp::acceptor::reuse_address(true));
        acceptor_.bind(ep);
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        asio::co_spawn(io_, accept(), asio::detached);
        for (int i = 0; i < 2; ++i)
            threads_.emplace_back([this] { io_.run(); });
    }
    ~Origin() {
        io_.stop();
        for (auto& t : threads_)
            t.join();
    }
    std::uint16_t port() const { return port_; }

private:
    asio::awaitable<void> accept() {
        for (;;) {
            auto [ec, socket] = co_await acceptor_.async_accept(asio::make_strand(io_), tok);
            if (ec)
                co_return;
            socket.set_option(tcp::no_delay(true));
            asio::co_spawn(socket.get_executor(), serve(tcp::socket(std::move(socket))), asio::detached);
        }
    }
    asio::awaitable<void> serve(tcp::socket socket) {
        beast::flat_buffer buf;
        for (;;) {
            http::request_parser<http::empty_body> parser;
            auto [ec, n] = co_await http::async_read(socket, buf, parser, tok);
            if (ec)
                co_return;
            auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(response_), tok);
            if (wec)
                co_return;
        }
    }

    asio::io_context io_;
    tcp::acceptor acceptor_{io_};
    std::string response_;
    std::uint16_t port_ = 0;
    std::vector<std::thread> threads_;
};

// One blocking keep-alive client connection.
class Client {
public:
    Client(std::uint16_t port, const std::string& target) : socket_(io_) {
        socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        socket_.set_option(tcp::no_delay(true));
        request_ =
            "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: bench\r\nAccept: */*\r\n\r\n";
    }
    bool once() {
        boost::system::error_code ec;
        asio::write(socket_, asio::buffer(request_), ec);
        if (ec)
            return false;
        http::response_parser<http::string_body> parser;
        http::read(socket_, buffer_, parser, ec);
        return !ec && parser.get().body().size() == 1024;
    }

private:
    asio::io_context io_;
    tcp::socket socket_;
    beast::flat_buffer buffer_;
    std::string request_;
};

double throughput(std::uint16_t port, const std::string& target, int connections,
                  std::chrono::seconds duration) {
    std::atomic<bool> stop{false};
    std::atomic<long> done{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < connections; ++i)
        threads.emplace_back([&] {
            Client c(port, target);
            long local = 0;
            while (!stop && c.once())
                ++local;
            done += local;
        });
    const auto start = Clock::now();
    std::this_thread::sleep_for(duration);
    stop = true;
    for (auto& t : threads)
        t.join();
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(done.load()) / secs;
}

std::vector<double> latencies(std::uint16_t port, const std::string& target) {
    Client c(port, target);
    for (int i = 0; i < 1000; ++i)
        c.once();
    std::vector<double> us;
    us.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        const auto t0 = Clock::now();
        c.once();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    return us;
}

double percentile(const std::vector<double>& sorted, double p) {
    return sorted[std::min(sorted.size() - 1,
                           static_cast<std::size_t>(p * static_cast<double>(sorted.size())))];
}

long rssBytes() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

EntryRecord referenceEntry(std::uint64_t seq) {
    EntryRecord r;
    r.seq = seq;
    r.host = seq % 2 ? "api.example-shop.test" : "cdn.example-shop.test";
    r.scheme = "https";
    r.request.method = "GET";
    r.request.path = "/v1/catalog/items/" + std::to_string(seq) + "?locale=en-US&currency=EUR";
    r.request.url = "https://" + r.host + r.request.path;
    r.request.timestamp = 1700000000000ULL + seq;
    r.request.headers = {
        {"Host", r.host},
        {"User-Agent", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_6) AppleWebKit/605.1.15 Safari/605.1"},
        {"Accept", "*/*"},
        {"Accept-Encoding", "gzip, deflate, br"},
        {"Connection", "keep-alive"}};
    r.request.body = nullptr;
    RecordedResponse res;
    res.statusCode = 200;
    res.statusText = "OK";
    res.headers = {{"Content-Type", "application/json; charset=utf-8"},
                   {"Content-Length", "1834"},
                   {"Date", "Tue, 14 Nov 2023 22:13:20 GMT"},
                   {"Server", "nginx"},
                   {"Cache-Control", "max-age=60"},
                   {"ETag", "\"5f3c2a9e-72a\""}};
    res.timestamp = r.request.timestamp + 40;
    r.response = std::move(res);
    r.durationMs = 42;
    r.appName = "Safari";
    return r;
}

double medianSnapshotMs(const TrafficStore& store, const FilterState& filter) {
    std::vector<double> ms;
    for (int i = 0; i < 10; ++i) {
        const auto t0 = Clock::now();
        // The pull path of ostrevo_get_filtered_traffic: one malloc'd block handed to the caller.
        std::size_t size = 0;
        char* out = store.buildSnapshotMalloc(filter, 4, &size);
        std::free(out);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void copyingCallback(const std::uint8_t* bytes, std::size_t length) {
    static std::vector<std::uint8_t> copy;
    copy.assign(bytes, bytes + length);
}

} // namespace

int main(int argc, char** argv) {
    const auto seconds = std::chrono::seconds(argc > 1 ? std::atoi(argv[1]) : 10);

    // Memory first, before anything else grows the heap.
    {
        const long before = rssBytes();
        TrafficStore store(nullptr);
        for (std::uint64_t i = 1; i <= 100000; ++i)
            store.insert(makeVersion(referenceEntry(i)));
        const long after = rssBytes();
        std::printf("memory_per_entry %.0f bytes\n", static_cast<double>(after - before) / 100000.0);

        FilterState all;
        std::printf("snapshot_100k_all %.2f ms\n", medianSnapshotMs(store, all));
        auto pinned = FilterState::parse(
            R"({"show_all":false,"filter_type":"all","pinned_patterns":[{"id":"P","name":"n","domain":"api.example-shop.test","created_at":1}]})");
        std::printf("snapshot_100k_pinned %.2f ms\n", medianSnapshotMs(store, *pinned));
        auto rest = FilterState::parse(R"({"show_all":true,"filter_type":"rest_api","pinned_patterns":[]})");
        std::printf("snapshot_100k_rest_api %.2f ms\n", medianSnapshotMs(store, *rest));
    }

    Origin origin;
    const auto dir = std::filesystem::temp_directory_path() / ("ostrevo-bench-" + std::to_string(::getpid()));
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
    const std::string absolute = "http://127.0.0.1:" + std::to_string(origin.port()) + "/item";

    const double direct = throughput(origin.port(), "/item", 32, seconds);
    engine.clearTraffic();
    const double proxiedCold = throughput(proxy, absolute, 32, seconds);
    engine.clearTraffic();
    // Second run: the store's memory is already faulted in, as in a session that has been running a while.
    const double proxied = throughput(proxy, absolute, 32, seconds);
    engine.clearTraffic();
    std::printf("throughput_proxied_first_run %.0f req/s\n", proxiedCold);
    std::printf("throughput_direct %.0f req/s\n", direct);
    std::printf("throughput_proxied %.0f req/s\n", proxied);
    std::printf("throughput_ratio %.1f %%\n", 100.0 * proxied / direct);

    engine.setTrafficCallback(copyingCallback);
    const double withCallback = throughput(proxy, absolute, 32, seconds);
    engine.setTrafficCallback(nullptr);
    engine.clearTraffic();
    std::printf("throughput_proxied_with_callback %.0f req/s\n", withCallback);

    const auto d = latencies(origin.port(), "/item");
    engine.clearTraffic();
    const auto p = latencies(proxy, absolute);
    std::printf("latency_direct_median %.1f us\n", percentile(d, 0.5));
    std::printf("latency_proxied_median %.1f us\n", percentile(p, 0.5));
    std::printf("latency_added_median %.1f us\n", percentile(p, 0.5) - percentile(d, 0.5));
    std::printf("latency_added_p99 %.1f us\n", percentile(p, 0.99) - percentile(d, 0.99));

    engine.stop();
    std::filesystem::remove_all(dir);
    return 0;
}
