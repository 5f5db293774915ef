// New intercepted HTTPS connections per second and keep-alive HTTPS requests per second, each through the
// engine and straight to the same TLS origin, and the share of the engine's CPU spent finding client
// processes; then the resident memory of a store full of bodies, after clear, before and after trimming.
// Prints "<name> <value> <unit>" lines.
//
// The engine runs in this process alone; the clients and the TLS origin run in a child process (this
// program again, with --load), so the process CPU measured is the engine's.
#include "BenchSupport.h"
#include "engine/Engine.h"
#include "net/AppName.h"
#include "store/Entry.h"
#include "store/TrafficStore.h"
#include "tls/CertificateAuthority.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace ostrevo::core;
using ostrevo::bench::LoopbackServer;
using ostrevo::bench::rssBytes;

namespace {

constexpr auto tok = asio::as_tuple(asio::use_awaitable);

// CPU time of this process's threads named `name`, from their own clocks in /proc: the engine keeps no timing
// of its own on that path.
double threadCpuSeconds(const char* name) {
    const long ticks = ::sysconf(_SC_CLK_TCK);
    double total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        if (std::ifstream f(task.path() / "comm"); !(f >> comm) || comm != name)
            continue;
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // Fields after the command's closing parenthesis: state is the first, utime the 12th, stime the 13th.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string field;
        unsigned long long user = 0, system = 0;
        for (int i = 1; i <= 13 && rest >> field; ++i) {
            if (i == 12)
                user = std::stoull(field);
            if (i == 13)
                system = std::stoull(field);
        }
        total += static_cast<double>(user + system) / static_cast<double>(ticks);
    }
    return total;
}

double cpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// ---- the child: TLS origin and clients ------------------------------------------------------------------

// A keep-alive TLS origin answering every GET with 1 KiB.
class TlsOrigin {
public:
    explicit TlsOrigin(std::shared_ptr<ssl::context> tls)
        : tls_(std::move(tls)),
          response_("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1024\r\n\r\n" +
                    std::string(1024, 'x')),
          server_([this](tcp::socket socket) { return serve(std::move(socket)); }) {}
    std::uint16_t port() const { return server_.port(); }

private:
    asio::awaitable<void> serve(tcp::socket socket) {
        boost::system::error_code nec;
        socket.set_option(tcp::no_delay(true), nec);
        ssl::stream<tcp::socket> stream(std::move(socket), *tls_);
        auto [hec] = co_await stream.async_handshake(ssl::stream_base::server, tok);
        if (hec)
            co_return;
        beast::flat_buffer buf;
        for (;;) {
            http::request_parser<http::empty_body> parser;
            auto [ec, n] = co_await http::async_read(stream, buf, parser, tok);
            if (ec)
                co_return;
            auto [wec, wn] = co_await asio::async_write(stream, asio::buffer(response_), tok);
            if (wec)
                co_return;
        }
    }

    std::shared_ptr<ssl::context> tls_;
    std::string response_;
    // Last: stopped before what it serves goes away.
    LoopbackServer server_;
};

// A TLS connection to the origin, through a CONNECT tunnel of the proxy or straight (proxyPort 0).
bool openTls(tcp::socket& socket, ssl::stream<tcp::socket&>& stream, std::uint16_t proxyPort,
             std::uint16_t originPort) {
    boost::system::error_code ec;
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), proxyPort ? proxyPort : originPort),
                   ec);
    if (ec)
        return false;
    socket.set_option(tcp::no_delay(true), ec);
    if (proxyPort) {
        const std::string authority = "localhost:" + std::to_string(originPort);
        asio::write(socket,
                    asio::buffer("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"),
                    ec);
        std::string head;
        asio::read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n", ec);
        if (ec || head.rfind("HTTP/1.1 200", 0) != 0)
            return false;
    }
    SSL_set_tlsext_host_name(stream.native_handle(), "localhost");
    stream.handshake(ssl::stream_base::client, ec);
    return !ec;
}

bool oneGet(ssl::stream<tcp::socket&>& stream, beast::flat_buffer& buf, std::uint16_t originPort,
            bool close) {
    boost::system::error_code ec;
    asio::write(stream,
                asio::buffer("GET /item HTTP/1.1\r\nHost: localhost:" + std::to_string(originPort) +
                             "\r\nUser-Agent: bench/1.0\r\nConnection: " + (close ? "close" : "keep-alive") +
                             "\r\n\r\n"),
                ec);
    if (ec)
        return false;
    http::response<http::string_body> res;
    http::read(stream, buf, res, ec);
    return !ec && res.result_int() == 200 && res.body().size() == 1024;
}

// One HTTPS request on a fresh connection: (CONNECT,) TLS, GET, read to the end, close. Each client thread
// resumes its TLS session, as a browser does.
bool oneConnection(asio::io_context& io, ssl::context& tls, std::uint16_t proxyPort,
                   std::uint16_t originPort) {
    thread_local std::unique_ptr<SSL_SESSION, decltype(&SSL_SESSION_free)> session(nullptr, SSL_SESSION_free);
    tcp::socket socket(io);
    ssl::stream<tcp::socket&> stream(socket, tls);
    if (session)
        SSL_set_session(stream.native_handle(), session.get());
    beast::flat_buffer buf;
    const bool ok = openTls(socket, stream, proxyPort, originPort) && oneGet(stream, buf, originPort, true);
    if (ok)
        session.reset(SSL_get1_session(stream.native_handle()));
    boost::system::error_code ec;
    socket.close(ec);
    return ok;
}

// Keep-alive GETs on one connection until stop; a failed connection is replaced.
void keptAlive(asio::io_context& io, ssl::context& tls, std::uint16_t proxyPort, std::uint16_t originPort,
               const std::atomic<bool>& stop, std::atomic<long>& done, std::atomic<long>& failed) {
    while (!stop) {
        tcp::socket socket(io);
        ssl::stream<tcp::socket&> stream(socket, tls);
        beast::flat_buffer buf;
        if (!openTls(socket, stream, proxyPort, originPort)) {
            ++failed;
            continue;
        }
        while (!stop) {
            if (!oneGet(stream, buf, originPort, false)) {
                ++failed;
                break;
            }
            ++done;
        }
    }
}

// Prints "<done> <failed> <seconds>" for clients threads running one kind of load for a while.
void phase(int seconds, int clients,
           const std::function<void(asio::io_context&, const std::atomic<bool>&, std::atomic<long>&,
                                    std::atomic<long>&)>& load) {
    std::atomic<bool> stop{false};
    std::atomic<long> done{0}, failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&] {
            asio::io_context io;
            load(io, stop, done, failed);
        });
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto& t : threads)
        t.join();
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%ld %ld %.3f\n", done.load(), failed.load(), secs);
    std::fflush(stdout);
}

// Through the proxy first (the parent measures its CPU over that phase alone), then direct to the origin,
// then keep-alive through the proxy and direct.
int runLoad(std::uint16_t proxyPort, int seconds, const std::filesystem::path& originCaDir, int clients) {
    std::string error;
    auto ca = CertificateAuthority::loadOrCreate(originCaDir, &error);
    if (!ca) {
        std::fprintf(stderr, "origin CA: %s\n", error.c_str());
        return 1;
    }
    TlsOrigin origin(ca->serverContextFor("localhost"));
    // The engine's leaf is not checked: the figure is about the engine's work, not the client's.
    ssl::context tls(ssl::context::tls_client);
    tls.set_verify_mode(ssl::verify_none);
    const auto fresh = [&](std::uint16_t via) {
        return [&, via](asio::io_context& io, const std::atomic<bool>& stop, std::atomic<long>& done,
                        std::atomic<long>& failed) {
            while (!stop)
                (oneConnection(io, tls, via, origin.port()) ? done : failed)++;
        };
    };
    const auto kept = [&](std::uint16_t via) {
        return [&, via](asio::io_context& io, const std::atomic<bool>& stop, std::atomic<long>& done,
                        std::atomic<long>& failed) {
            keptAlive(io, tls, via, origin.port(), stop, done, failed);
        };
    };
    phase(seconds, clients, fresh(proxyPort));
    phase(seconds, clients, fresh(0));
    phase(seconds, clients, kept(proxyPort));
    phase(seconds, clients, kept(0));
    return 0;
}

// ---- the parent: the engine -----------------------------------------------------------------------------

void connectionRate(const char* self, int seconds, int clients) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("ostrevo-connrate-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string error;
    auto originCa = CertificateAuthority::loadOrCreate(dir / "origin-ca", &error);
    if (!originCa) {
        std::fprintf(stderr, "origin CA: %s\n", error.c_str());
        return;
    }
    EngineConfig config;
    config.bindAddress = "127.0.0.1";
    config.portOverride = 0;
    config.dataDir = dir / "engine";
    config.extraCaPem = originCa->certificatePem();
    Engine engine(config);
    engine.setMitmRulesPath((dir / "engine" / "ssl_mitm_rules.json").c_str());
    engine.init(9090);
    engine.setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})");
    engine.start();

    int out[2];
    if (::pipe(out) != 0)
        return;
    const std::string port = std::to_string(engine.port());
    const std::string secs = std::to_string(seconds);
    const std::string n = std::to_string(clients);
    const std::string caDir = (dir / "origin-ca").string();
    const double cpuBefore = cpuSeconds();
    const double lookupBefore = threadCpuSeconds("ostrevo-names");
    const auto scansBefore = ClientProcessMap::scans();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::execl(self, self, "--load", port.c_str(), secs.c_str(), caDir.c_str(), n.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    std::string result;
    char buf[256];
    const auto lines = [&] { return std::count(result.begin(), result.end(), '\n'); };
    double cpu = 0;
    double lookup = 0;
    std::uint64_t scans = 0;
    for (ssize_t r; (r = ::read(out[0], buf, sizeof buf)) > 0;) {
        const bool firstPhaseOpen = lines() == 0;
        result.append(buf, static_cast<std::size_t>(r));
        if (firstPhaseOpen && lines() > 0) {
            // Names of the last connections are looked up after the load stops; they belong to the run.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            cpu = cpuSeconds() - cpuBefore;
            lookup = threadCpuSeconds("ostrevo-names") - lookupBefore;
            scans = ClientProcessMap::scans() - scansBefore;
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);

    long done = 0, failed = 0, directDone = 0, keptDone = 0, keptDirectDone = 0, ignored = 0;
    double elapsed = 1, directElapsed = 1, keptElapsed = 1, keptDirectElapsed = 1;
    std::sscanf(result.c_str(), "%ld %ld %lf %ld %ld %lf %ld %ld %lf %ld %ld %lf", &done, &failed, &elapsed,
                &directDone, &ignored, &directElapsed, &keptDone, &ignored, &keptElapsed, &keptDirectDone,
                &ignored, &keptDirectElapsed);
    const double rate = static_cast<double>(done) / elapsed;
    const double directRate = static_cast<double>(directDone) / directElapsed;
    const double keptRate = static_cast<double>(keptDone) / keptElapsed;
    const double keptDirectRate = static_cast<double>(keptDirectDone) / keptDirectElapsed;
    const auto list = nlohmann::json::parse(engine.filteredTraffic());
    std::size_t named = 0;
    for (const auto& e : list)
        named += e.contains("app_name") ? 1 : 0;

    std::printf("connrate_clients %d threads\n", clients);
    std::printf("connrate_new_intercepted_https %.0f conn/s\n", rate);
    std::printf("connrate_new_direct_https %.0f conn/s\n", directRate);
    std::printf("connrate_new_intercepted_ratio %.2f x direct\n", directRate > 0 ? rate / directRate : 0.0);
    std::printf("connrate_keepalive_intercepted_https %.0f req/s\n", keptRate);
    std::printf("connrate_keepalive_direct_https %.0f req/s\n", keptDirectRate);
    std::printf("connrate_keepalive_intercepted_ratio %.2f x direct\n",
                keptDirectRate > 0 ? keptRate / keptDirectRate : 0.0);
    std::printf("connrate_failed_connections %ld count\n", failed);
    std::printf("connrate_engine_cpu %.1f %%\n", 100.0 * cpu / elapsed);
    std::printf("connrate_lookup_cpu_share %.2f %%\n", cpu > 0 ? 100.0 * lookup / cpu : 0.0);
    std::printf("connrate_lookup_scans %llu count\n", static_cast<unsigned long long>(scans));
    std::printf("connrate_entries_named %.1f %%\n",
                list.empty() ? 0.0 : 100.0 * static_cast<double>(named) / static_cast<double>(list.size()));
    engine.stop();
    std::filesystem::remove_all(dir);
}

// ---- memory after clear ---------------------------------------------------------------------------------

EntryRecord entryWithBodies(std::uint64_t seq, std::size_t requestBytes, std::size_t responseBytes) {
    EntryRecord r;
    r.seq = seq;
    r.host = "api.example.test";
    r.scheme = "https";
    r.request.method = "POST";
    r.request.path = "/upload/" + std::to_string(seq);
    r.request.url = "https://" + r.host + r.request.path;
    r.request.timestamp = 1700000000000ULL + seq;
    r.request.headers = {{"Host", r.host}, {"Content-Type", "application/octet-stream"}};
    // Bodies grow as they arrive, as captured bodies do.
    auto grow = [](std::size_t bytes) {
        auto body = std::make_shared<std::string>();
        for (std::size_t at = 0; at < bytes; at += 16384)
            body->append(std::min<std::size_t>(16384, bytes - at), static_cast<char>('a' + at % 26));
        return body;
    };
    r.request.body = grow(requestBytes);
    RecordedResponse res;
    res.statusCode = 200;
    res.statusText = "OK";
    res.headers = {{"Content-Type", "application/json"}};
    res.body = grow(responseBytes);
    res.timestamp = r.request.timestamp + 5;
    r.response = std::move(res);
    r.durationMs = 5;
    return r;
}

void memoryAfterClear(std::size_t entries) {
    const long start = rssBytes();
    TrafficStore store(nullptr);
    // Recorded from several threads, as the I/O threads do, so several malloc arenas hold the bodies.
    std::vector<std::thread> threads;
    constexpr std::size_t kThreads = 4;
    for (std::size_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = t; i < entries; i += kThreads) {
                const std::size_t sizes[] = {2048, 24000, 70000, 120000};
                store.insert(makeVersion(entryWithBodies(i + 1, sizes[i % 2], sizes[(i / 2) % 4])));
            }
        });
    for (auto& t : threads)
        t.join();
    const long stored = rssBytes();
    store.clear();
    const long cleared = rssBytes();
    ::malloc_trim(0);
    const long trimmed = rssBytes();
    const auto mb = [start](long v) { return static_cast<double>(v - start) / (1024.0 * 1024.0); };
    std::printf("rss_entries %zu count\n", entries);
    std::printf("rss_after_store %.0f MB above start\n", mb(stored));
    std::printf("rss_after_clear_before_trim %.0f MB above start\n", mb(cleared));
    std::printf("rss_after_clear_after_trim %.0f MB above start\n", mb(trimmed));
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 6 && std::string(argv[1]) == "--load")
        return runLoad(static_cast<std::uint16_t>(std::atoi(argv[2])), std::atoi(argv[3]), argv[4],
                       std::atoi(argv[5]));
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int clients = argc > 2 ? std::atoi(argv[2]) : 8;
    const std::size_t entries = argc > 3 ? static_cast<std::size_t>(std::atoll(argv[3])) : 20000;
    memoryAfterClear(entries);
    connectionRate("/proc/self/exe", seconds, clients);
    return 0;
}
