// Memory of a long capture under a mixed load, through the engine on loopback until millions of exchanges
// are stored: keep-alive plain GETs; GETs inside intercepted TLS tunnels (the engine's own CA towards the
// client, a local TLS origin upstream); WebSocket connections exchanging frames; uploads the client abandons
// mid-body; and slow clients trickling their requests a few bytes at a time. The engine runs in a process of
// its own (the origins and clients in a forked one), so the resident memory printed at each million stored
// and per stored exchange at the end is the engine's alone. Then reads a sample of stored plain and TLS
// bodies back and counts those byte-identical to what the origin sent. Prints "<name> <value> <unit>".
//
// Arguments: [exchanges to store, default 3000000] [pushes: the engine pushes its traffic to a callback that
// copies each payload, as the app's does].
// OSTREVO_BODY_MEMORY_BUDGET (bytes) sets the engine's body memory budget, as for the app.
#include "BenchSupport.h"
#include "ostrevo_core.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using ostrevo::bench::bodyFor;
using ostrevo::bench::peakRssBytes;
using ostrevo::bench::rssBytes;

namespace {


std::string responseFor(std::string_view target) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1024\r\n\r\n" + bodyFor(target);
}

// A self-signed certificate for "localhost", the TLS origin's; the engine is told to trust it.
struct OriginPki {
    std::string certPem;
    std::string keyPem;

    OriginPki() {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509_set_pubkey(cert, key);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "DNS:localhost")) {
            X509_add_ext(cert, san, -1);
            X509_EXTENSION_free(san);
        }
        X509_sign(cert, key, EVP_sha256());
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, cert);
        certPem = drain(bio);
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        keyPem = drain(bio);
        BIO_free(bio);
        X509_free(cert);
        EVP_PKEY_free(key);
    }

private:
    static std::string drain(BIO* bio) {
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        std::string out(data, static_cast<std::size_t>(n));
        (void)BIO_reset(bio);
        return out;
    }
};

constexpr auto tok = asio::as_tuple(asio::use_awaitable);

// Answers keep-alive GETs with their 1 KiB body and reads uploads whole (an abandoned one ends the
// connection); also answers WebSocket upgrades with an echo.
template <class Stream> asio::awaitable<void> serveHttp(Stream& stream) {
    beast::flat_buffer buf;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(1 << 20);
        auto [ec, n] = co_await http::async_read(stream, buf, parser, tok);
        if (ec)
            co_return;
        if (websocket::is_upgrade(parser.get())) {
            websocket::stream<Stream&> ws(stream);
            auto [aec] = co_await ws.async_accept(parser.release(), tok);
            while (!aec) {
                beast::flat_buffer message;
                auto [rec, rn] = co_await ws.async_read(message, tok);
                if (rec)
                    co_return;
                ws.text(ws.got_text());
                auto [wec, wn] = co_await ws.async_write(message.data(), tok);
                if (wec)
                    co_return;
            }
            co_return;
        }
        const std::string response = responseFor(parser.get().target());
        auto [wec, wn] = co_await asio::async_write(stream, asio::buffer(response), tok);
        if (wec)
            co_return;
    }
}

class PlainOrigin {
public:
    PlainOrigin()
        : server_([](tcp::socket socket) -> asio::awaitable<void> {
              socket.set_option(tcp::no_delay(true));
              co_await serveHttp(socket);
          }) {}
    std::uint16_t port() const { return server_.port(); }

private:
    ostrevo::bench::LoopbackServer server_;
};

class TlsOrigin {
public:
    explicit TlsOrigin(const OriginPki& pki)
        : context_(makeContext(pki)),
          server_([this](tcp::socket socket) { return serve(std::move(socket)); }) {}
    std::uint16_t port() const { return server_.port(); }

private:
    static std::shared_ptr<ssl::context> makeContext(const OriginPki& pki) {
        auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
        context->use_certificate_chain(asio::buffer(pki.certPem));
        context->use_private_key(asio::buffer(pki.keyPem), ssl::context::pem);
        return context;
    }
    asio::awaitable<void> serve(tcp::socket socket) {
        socket.set_option(tcp::no_delay(true));
        ssl::stream<tcp::socket> stream(std::move(socket), *context_);
        auto [ec] = co_await stream.async_handshake(ssl::stream_base::server, tok);
        if (!ec)
            co_await serveHttp(stream);
    }

    std::shared_ptr<ssl::context> context_;
    ostrevo::bench::LoopbackServer server_;
};

std::string getRequest(const std::string& target, const std::string& host) {
    return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: bench\r\nAccept: */*\r\n\r\n";
}

template <class Stream>
bool exchangeOnce(Stream& stream, beast::flat_buffer& buffer, const std::string& request) {
    boost::system::error_code ec;
    asio::write(stream, asio::buffer(request), ec);
    if (ec)
        return false;
    http::response_parser<http::string_body> parser;
    parser.body_limit(1 << 20);
    http::read(stream, buffer, parser, ec);
    return !ec && parser.get().body().size() == 1024;
}

tcp::socket connectTo(asio::io_context& io, std::uint16_t port) {
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    socket.set_option(tcp::no_delay(true));
    return socket;
}

// Shares of the load: each kind counts what it has done against its own quota.
struct Quota {
    explicit Quota(long total) : total(total) {}
    bool take() { return issued.fetch_add(1) < total; }
    const long total;
    std::atomic<long> issued{0};
    std::atomic<long> done{0};
};

struct Load {
    std::uint16_t proxy = 0;
    std::uint16_t plainPort = 0;
    std::uint16_t tlsPort = 0;
    std::string engineCaPem;
    std::atomic<bool> failed{false};
    std::atomic<long> wsFrames{0};

    void fail(const char* what) {
        if (!failed.exchange(true))
            std::fprintf(stderr, "%s failed\n", what);
    }
    std::string plainBase() const { return "http://127.0.0.1:" + std::to_string(plainPort); }
};

void plainClient(Load& load, Quota& quota) {
    asio::io_context io;
    tcp::socket socket = connectTo(io, load.proxy);
    beast::flat_buffer buffer;
    const std::string host = "127.0.0.1:" + std::to_string(load.plainPort);
    for (long n; !load.failed && (n = quota.issued.fetch_add(1)) < quota.total; ++quota.done)
        if (!exchangeOnce(socket, buffer, getRequest(load.plainBase() + "/item/" + std::to_string(n), host)))
            return load.fail("a plain exchange");
}

// A tunnel to the TLS origin, intercepted: the client trusts only the engine's CA. Each tunnel carries up to
// 500 requests, so handshakes are part of the load.
void tlsClient(Load& load, Quota& quota) {
    ssl::context context(ssl::context::tls_client);
    context.add_certificate_authority(asio::buffer(load.engineCaPem));
    context.set_verify_mode(ssl::verify_peer);
    const std::string authority = "localhost:" + std::to_string(load.tlsPort);
    while (!load.failed && quota.issued.load() < quota.total) {
        asio::io_context io;
        ssl::stream<tcp::socket> stream(connectTo(io, load.proxy), context);
        boost::system::error_code ec;
        asio::write(stream.next_layer(),
                    asio::buffer("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"),
                    ec);
        std::string head;
        if (!ec)
            asio::read_until(stream.next_layer(), asio::dynamic_buffer(head), "\r\n\r\n", ec);
        if (ec || head.rfind("HTTP/1.1 200", 0) != 0)
            return load.fail("a CONNECT");
        SSL_set_tlsext_host_name(stream.native_handle(), "localhost");
        stream.set_verify_callback(ssl::host_name_verification("localhost"));
        stream.handshake(ssl::stream_base::client, ec);
        if (ec)
            return load.fail("a TLS handshake with the engine");
        beast::flat_buffer buffer;
        for (int i = 0; i < 500; ++i) {
            const long n = quota.issued.fetch_add(1);
            if (n >= quota.total || load.failed)
                return;
            if (!exchangeOnce(stream, buffer, getRequest("/secure/" + std::to_string(n), authority)))
                return load.fail("an intercepted exchange");
            ++quota.done;
        }
        stream.shutdown(ec);
    }
}

// One upgrade through the proxy, then 100 echoed messages of 256 bytes.
void wsClient(Load& load, Quota& quota) {
    const std::string host = "127.0.0.1:" + std::to_string(load.plainPort);
    const std::string message(256, 'w');
    for (long n; !load.failed && (n = quota.issued.fetch_add(1)) < quota.total; ++quota.done) {
        asio::io_context io;
        tcp::socket socket = connectTo(io, load.proxy);
        websocket::stream<tcp::socket&> ws(socket);
        boost::system::error_code ec;
        ws.handshake(host, load.plainBase() + "/ws/" + std::to_string(n), ec);
        beast::flat_buffer buffer;
        for (int i = 0; i < 100 && !ec; ++i) {
            ws.write(asio::buffer(message), ec);
            if (!ec)
                ws.read(buffer, ec);
            buffer.consume(buffer.size());
        }
        if (!ec)
            ws.close(websocket::close_code::normal, ec);
        if (ec)
            return load.fail("a WebSocket connection");
        load.wsFrames += 200;
    }
}

// Sends the head of a 4 KiB upload and a quarter of its body, then closes.
void abortingClient(Load& load, Quota& quota) {
    const std::string part(1024, 'u');
    for (long n; !load.failed && (n = quota.issued.fetch_add(1)) < quota.total; ++quota.done) {
        asio::io_context io;
        tcp::socket socket = connectTo(io, load.proxy);
        const std::string head = "POST " + load.plainBase() + "/upload/" + std::to_string(n) +
                                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4096\r\n\r\n";
        boost::system::error_code ec;
        asio::write(socket, asio::buffer(head), ec);
        if (!ec)
            asio::write(socket, asio::buffer(part), ec);
        if (ec)
            return load.fail("an abandoned upload");
        socket.close(ec);
    }
}

// Keep-alive GETs whose requests arrive 8 bytes at a time, 1 ms apart.
void slowClient(Load& load, Quota& quota) {
    asio::io_context io;
    tcp::socket socket = connectTo(io, load.proxy);
    beast::flat_buffer buffer;
    const std::string host = "127.0.0.1:" + std::to_string(load.plainPort);
    for (long n; !load.failed && (n = quota.issued.fetch_add(1)) < quota.total; ++quota.done) {
        const std::string request = getRequest(load.plainBase() + "/slow/" + std::to_string(n), host);
        boost::system::error_code ec;
        for (std::size_t at = 0; at < request.size() && !ec; at += 8) {
            if (at > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            asio::write(socket,
                        asio::buffer(request.data() + at, std::min<std::size_t>(8, request.size() - at)), ec);
        }
        http::response_parser<http::string_body> parser;
        if (!ec)
            http::read(socket, buffer, parser, ec);
        if (ec || parser.get().body().size() != 1024)
            return load.fail("a slow exchange");
    }
}

enum class Check { identical, differs, notABody, notStored };

// A stored GET's response body against what the origin sent for its target.
Check readsBack(std::uint64_t seq) {
    char* text = ostrevo_get_entry(("e" + std::to_string(seq)).c_str());
    if (!text)
        return Check::notStored;
    const auto entry = nlohmann::json::parse(text, nullptr, false);
    ostrevo_free_string(text);
    if (!entry.is_object()) {
        std::fprintf(stderr, "e%llu reads back as no JSON object\n", static_cast<unsigned long long>(seq));
        return Check::differs;
    }
    const std::string url = entry["request"].value("url", "");
    const auto slash = url.find('/', url.find("//") + 2);
    if (slash == std::string::npos)
        return Check::differs;
    const std::string target = url.substr(slash);
    if (target.rfind("/item/", 0) != 0 && target.rfind("/secure/", 0) != 0 && target.rfind("/slow/", 0) != 0)
        return Check::notABody;
    if (!entry.contains("response")) {
        std::fprintf(stderr, "e%llu (%s) has no response\n", static_cast<unsigned long long>(seq),
                     url.c_str());
        return Check::differs;
    }
    std::string body;
    for (const auto& b : entry["response"]["body"])
        body.push_back(static_cast<char>(b.get<int>()));
    if (body == bodyFor(target))
        return Check::identical;
    std::fprintf(stderr, "e%llu (%s): %zu bytes read back differ\n", static_cast<unsigned long long>(seq),
                 url.c_str(), body.size());
    return Check::differs;
}

// What the app's traffic callback does with each push: copies it and keeps count of the entries it holds.
std::mutex pushMutex;
std::string lastPush;
ostrevo::bench::PushedEntries pushedEntries;
long pushes = 0;

void onTraffic(const std::uint8_t* bytes, std::size_t length) {
    std::lock_guard lock(pushMutex);
    lastPush.assign(reinterpret_cast<const char*>(bytes), length);
    pushedEntries.apply(lastPush.data(), lastPush.size());
    ++pushes;
}

// The two processes talk over a pair of pipes: length-prefixed strings.
class Channel {
public:
    Channel(int in, int out) : in_(in), out_(out) {}
    bool send(const std::string& text) const {
        const std::uint64_t size = text.size();
        return writeAll(&size, sizeof size) && writeAll(text.data(), text.size());
    }
    std::optional<std::string> receive() const {
        std::uint64_t size = 0;
        if (!readAll(&size, sizeof size))
            return std::nullopt;
        std::string text(size, '\0');
        if (!readAll(text.data(), text.size()))
            return std::nullopt;
        return text;
    }

private:
    bool writeAll(const void* data, std::size_t size) const {
        for (auto* at = static_cast<const char*>(data); size > 0;) {
            const ssize_t n = ::write(out_, at, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            at += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    bool readAll(void* data, std::size_t size) const {
        for (auto* at = static_cast<char*>(data); size > 0;) {
            const ssize_t n = ::read(in_, at, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            at += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    int in_;
    int out_;
};

// What the load process reports when its clients are done.
struct Totals {
    long plain = 0, tls = 0, ws = 0, wsFrames = 0, aborted = 0, slow = 0;
    double secs = 0;
    bool failed = false;
    long stored() const { return plain + tls + ws + aborted + slow; }
};

// The load process: the origins and every client. Sends the TLS origin's certificate, takes the
// proxy's port and CA, then reports the exchanges done every 50 ms ("p <n>") and the totals at the end.
int runLoad(const Channel& engine, long target) {
    const OriginPki pki;
    PlainOrigin plainOrigin;
    TlsOrigin tlsOrigin(pki);
    if (!engine.send(pki.certPem))
        return 1;
    Load load;
    load.plainPort = plainOrigin.port();
    load.tlsPort = tlsOrigin.port();
    const auto port = engine.receive();
    const auto ca = engine.receive();
    if (!port || !ca)
        return 1;
    load.proxy = static_cast<std::uint16_t>(std::stoi(*port));
    load.engineCaPem = *ca;

    // Of the exchanges: a quarter intercepted TLS, 1% abandoned uploads, 0.1% slow, one WebSocket connection
    // (200 frames) per 2,000, the rest plain.
    Quota tls(target / 4), aborted(target / 100), slow(target / 1000), ws(target / 2000);
    Quota plain(target - tls.total - aborted.total - slow.total - ws.total);
    const auto stored = [&] { return plain.done + tls.done + aborted.done + slow.done + ws.done; };
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    std::atomic<int> running{0};
    const auto run = [&](int count, void (*client)(Load&, Quota&), Quota& quota) {
        for (int i = 0; i < count; ++i) {
            ++running;
            threads.emplace_back([&, client] {
                try {
                    client(load, quota);
                } catch (const std::exception& e) {
                    load.fail(e.what());
                }
                --running;
            });
        }
    };
    run(24, plainClient, plain);
    run(8, tlsClient, tls);
    run(2, wsClient, ws);
    run(2, abortingClient, aborted);
    run(4, slowClient, slow);
    while (running > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!engine.send("p " + std::to_string(stored())))
            load.fail("reporting to the engine's process");
    }
    for (auto& t : threads)
        t.join();
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    char totals[256];
    std::snprintf(totals, sizeof totals, "d %ld %ld %ld %ld %ld %ld %.3f %d", plain.done.load(),
                  tls.done.load(), ws.done.load(), load.wsFrames.load(), aborted.done.load(),
                  slow.done.load(), secs, load.failed ? 1 : 0);
    engine.send(totals);
    return load.failed ? 1 : 0;
}

// The engine started in dir, intercepting the TLS origin and trusting its certificate; its CA, none when it
// did not start.
std::optional<std::string> startEngine(const std::filesystem::path& dir, const std::string& originCert,
                                       bool withPushes) {
    std::filesystem::create_directories(dir);
    ::setenv("OSTREVO_PORT", "0", 1);
    ::setenv("OSTREVO_DATA_DIR", dir.c_str(), 1);
    ostrevo_set_ssl_mitm_rules_path((dir / "ssl_mitm_rules.json").c_str());
    ostrevo_set_breakpoint_rules_path((dir / "breakpoint_rules.json").c_str());
    if (ostrevo_init(9090) != OSTREVO_OK || ostrevo_start() != OSTREVO_OK) {
        std::fprintf(stderr, "engine did not start\n");
        return std::nullopt;
    }
    if (ostrevo_set_ssl_mitm_rules(R"({"mode":"include_only","patterns":["localhost"]})") != OSTREVO_OK ||
        ostrevo_set_upstream_trust(originCert.c_str()) != OSTREVO_OK) {
        std::fprintf(stderr, "the engine refused the interception rules or the origin's certificate\n");
        return std::nullopt;
    }
    if (withPushes)
        ostrevo_set_traffic_callback(onTraffic);
    char* ca = ostrevo_get_ca_cert();
    if (!ca) {
        std::fprintf(stderr, "the engine has no CA\n");
        return std::nullopt;
    }
    const std::string caPem = ca;
    ostrevo_free_string(ca);
    return caPem;
}

// The load process's totals once it ends; on the way, the engine's memory at each million exchanges done.
std::optional<Totals> receiveTotals(const Channel& load, long target) {
    Totals totals;
    for (long next = 1000000;;) {
        const auto message = load.receive();
        if (!message) {
            std::fprintf(stderr, "the load process ended without its totals\n");
            return std::nullopt;
        }
        if (message->rfind("d ", 0) == 0) {
            int failed = 0;
            std::sscanf(message->c_str(), "d %ld %ld %ld %ld %ld %ld %lf %d", &totals.plain, &totals.tls,
                        &totals.ws, &totals.wsFrames, &totals.aborted, &totals.slow, &totals.secs, &failed);
            totals.failed = failed != 0;
            return totals;
        }
        for (const long done = std::atol(message->c_str() + 2); done >= next && next <= target;
             next += 1000000) {
            const long rss = rssBytes();
            std::printf("engine_rss_at_%ldk %.0f MiB\n", next / 1000, static_cast<double>(rss) / (1 << 20));
            std::printf("engine_rss_per_exchange_at_%ldk %.0f bytes\n", next / 1000,
                        static_cast<double>(rss) / static_cast<double>(done));
            std::fflush(stdout);
        }
    }
}

void printStored(const Totals& totals, long startRss) {
    const long rss = rssBytes();
    const long total = totals.stored();
    std::printf("exchanges_stored %ld count\n", total);
    std::printf("exchanges_plain %ld count\n", totals.plain);
    std::printf("exchanges_tls_intercepted %ld count\n", totals.tls);
    std::printf("exchanges_websocket %ld count\n", totals.ws);
    std::printf("websocket_frames %ld count\n", totals.wsFrames);
    std::printf("exchanges_aborted_mid_body %ld count\n", totals.aborted);
    std::printf("exchanges_slow %ld count\n", totals.slow);
    std::printf("exchange_rate %.0f req/s\n", static_cast<double>(total) / totals.secs);
    std::printf("engine_rss %.0f MiB\n", static_cast<double>(rss) / (1 << 20));
    std::printf("engine_rss_peak %.0f MiB\n", static_cast<double>(peakRssBytes()) / (1 << 20));
    // What malloc holds for the engine: in use, and free but not given back (fragments between live blocks).
    const struct mallinfo2 heap = ::mallinfo2();
    std::printf("engine_heap_in_use %.0f MiB\n",
                static_cast<double>(heap.uordblks + heap.hblkhd) / (1 << 20));
    std::printf("engine_heap_free %.0f MiB\n", static_cast<double>(heap.fordblks) / (1 << 20));
    std::printf("engine_rss_per_exchange %.0f bytes\n",
                static_cast<double>(rss) / static_cast<double>(total));
    std::printf("engine_rss_growth_per_exchange %.0f bytes\n",
                static_cast<double>(rss - startRss) / static_cast<double>(total));
    std::printf("engine_rss_at_3M_projected %.2f GB\n",
                (static_cast<double>(startRss) + 3e6 * static_cast<double>(rss - startRss) / total) / 1e9);
}

// Early, middle and late entries: kept in memory and, past the budget, read back from the body file. A
// number handed to an exchange whose entry was never stored is counted apart. True when every body read
// back whole.
bool checkBodies(long total, bool withPushes) {
    long identical = 0;
    long checked = 0;
    long notStored = 0;
    for (long seq = 1; seq <= total; seq += std::max(1L, total / 1999)) {
        const Check check = readsBack(static_cast<std::uint64_t>(seq));
        notStored += check == Check::notStored;
        if (check == Check::notABody || check == Check::notStored)
            continue;
        ++checked;
        identical += check == Check::identical;
    }
    std::printf("sampled_ids_not_stored %ld count\n", notStored);
    if (withPushes) {
        std::lock_guard lock(pushMutex);
        std::printf("pushes %ld count\n", pushes);
        std::printf("entries_pushed %ld count\n", pushedEntries.count());
    }
    std::printf("bodies_identical %ld/%ld count\n", identical, checked);
    return identical == checked;
}

// The engine's process holds nothing but the engine and this thread, so its resident memory is the engine's.
int runEngine(const Channel& load, long target, bool withPushes) {
    const auto originCert = load.receive();
    if (!originCert)
        return 1;
    const auto dir =
        std::filesystem::temp_directory_path() / ("ostrevo-mixbench-" + std::to_string(::getpid()));
    const std::optional<std::string> caPem = startEngine(dir, *originCert, withPushes);
    if (!caPem)
        return 1;
    const long startRss = rssBytes();
    if (!load.send(std::to_string(ostrevo_get_port())) || !load.send(*caPem))
        return 1;
    const std::optional<Totals> totals = receiveTotals(load, target);
    if (!totals || totals->failed)
        return 1;
    // Abandoned uploads settle once the engine sees the close.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    printStored(*totals, startRss);
    const bool whole = checkBodies(totals->stored(), withPushes);

    ostrevo_stop();
    std::filesystem::remove_all(dir);
    return whole ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const long target = argc > 1 ? std::atol(argv[1]) : 3000000;
    int toLoad[2], toEngine[2];
    if (::pipe(toLoad) != 0 || ::pipe(toEngine) != 0)
        return 1;
    // Forked before any thread exists in either process.
    const pid_t child = ::fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        ::close(toLoad[1]);
        ::close(toEngine[0]);
        std::_Exit(runLoad(Channel(toLoad[0], toEngine[1]), target));
    }
    ::close(toLoad[0]);
    ::close(toEngine[1]);
    ::signal(SIGPIPE, SIG_IGN);
    const bool withPushes = argc > 2 && std::string_view(argv[2]) == "pushes";
    const int result = runEngine(Channel(toEngine[0], toLoad[1]), target, withPushes);
    ::close(toLoad[1]);
    ::close(toEngine[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return result != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ? 1 : result;
}
