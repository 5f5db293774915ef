#include "TestSupport.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

namespace ostrevo::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

constexpr auto tok = asio::as_tuple(asio::use_awaitable);

std::string pemOf(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

std::string pemOf(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

void addExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509* makeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, bool ca, long serial) {
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 30);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1,
                               0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* self = issuer ? issuer : cert;
    if (ca) {
        addExt(cert, self, NID_basic_constraints, "critical,CA:TRUE");
        addExt(cert, self, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExt(cert, self, NID_subject_key_identifier, "hash");
    } else {
        addExt(cert, self, NID_basic_constraints, "CA:FALSE");
        addExt(cert, self, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        addExt(cert, self, NID_ext_key_usage, "serverAuth");
    }
    X509_sign(cert, issuerKey, EVP_sha256());
    return cert;
}

} // namespace

const TestPki& TestPki::shared() {
    static const TestPki pki = [] {
        TestPki p;
        EVP_PKEY* caKey = EVP_EC_gen("P-256");
        X509* ca = makeCert(caKey, "Ostrevo Test Origin CA", nullptr, caKey, true, 1);
        EVP_PKEY* leafKey = EVP_EC_gen("P-256");
        X509* leaf = makeCert(leafKey, "localhost", ca, caKey, false, 2);
        p.caCertPem = pemOf(ca);
        p.leafCertPem = pemOf(leaf);
        p.leafKeyPem = pemOf(leafKey);
        X509_free(leaf);
        X509_free(ca);
        EVP_PKEY_free(leafKey);
        EVP_PKEY_free(caKey);
        return p;
    }();
    return pki;
}

std::string deterministicBytes(std::size_t n) {
    std::string out(n, '\0');
    std::uint32_t x = 2463534242u;
    for (std::size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<char>(x & 0xFF);
    }
    return out;
}

std::string gzipCompress(const std::string& data) {
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(compressBound(static_cast<uLong>(data.size())) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// ---------------------------------------------------------------------------------------------------------

struct OriginServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::unique_ptr<ssl::context> tlsContext;
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<OriginRequest> requests;
    std::atomic<int>* accepted = nullptr;

    static std::string response(int status, const std::string& reason, const std::string& body,
                                const std::string& extraHeaders = {}) {
        return "HTTP/1.1 " + std::to_string(status) + " " + reason +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
    }

    template <class Stream> asio::awaitable<void> serve(Stream& stream) {
        beast::flat_buffer buf;
        for (;;) {
            http::request_parser<http::string_body> parser;
            parser.body_limit(boost::none);
            auto [ec, n] = co_await http::async_read(stream, buf, parser, tok);
            if (ec)
                co_return;
            auto& req = parser.get();
            OriginRequest rec;
            rec.method = std::string(req.method_string());
            rec.target = std::string(req.target());
            std::ostringstream head;
            head << req.base();
            rec.head = head.str();
            rec.body = req.body();
            {
                std::lock_guard lock(mutex);
                requests.push_back(rec);
            }
            const std::string target = rec.target.substr(0, rec.target.find('?'));
            std::string out;
            bool close = false;
            if (target == "/hello") {
                out = response(200, "OK", "hello world", "Content-Type: text/plain\r\n");
            } else if (target.starts_with("/bytes/")) {
                out = response(200, "OK", deterministicBytes(std::stoul(target.substr(7))),
                               "Content-Type: application/octet-stream\r\n");
            } else if (target == "/chunked") {
                out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: text/plain\r\n\r\n"
                      "a\r\nchunk-one;\r\na\r\nchunk-two;\r\nb\r\nchunk-three\r\n0\r\n\r\n";
            } else if (target == "/gzip") {
                out = response(200, "OK", gzipCompress(R"({"greeting":"hello","items":[1,2,3]})"),
                               "Content-Type: application/json\r\nContent-Encoding: gzip\r\n");
            } else if (target == "/echo") {
                out = response(200, "OK", rec.body, "Content-Type: application/octet-stream\r\n");
            } else if (target == "/head") {
                out = response(200, "OK", rec.head, "Content-Type: text/plain\r\n");
            } else if (target.starts_with("/status/")) {
                const int code = std::stoi(target.substr(8));
                out = response(code, "Status", "");
            } else if (target == "/garbage") {
                out = "this is not an HTTP response at all\r\n\r\n";
                close = true;
            } else if (target == "/cut") {
                out = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789";
                close = true;
            } else if (target == "/delay") {
                asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(300));
                co_await timer.async_wait(tok);
                out = response(200, "OK", "delayed");
            } else if (target == "/slow") {
                asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::seconds(20));
                co_await timer.async_wait(tok);
                out = response(200, "OK", "late");
            } else if (target == "/ws") {
                out = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
                auto [wec, wn] = co_await asio::async_write(stream, asio::buffer(out), tok);
                if (wec)
                    co_return;
                std::array<char, 4096> data;
                for (;;) {
                    auto [rec2, rn] = co_await stream.async_read_some(asio::buffer(data), tok);
                    if (rec2)
                        co_return;
                    auto [wec2, wn2] = co_await asio::async_write(stream, asio::buffer(data.data(), rn), tok);
                    if (wec2)
                        co_return;
                }
            } else {
                out = response(404, "Not Found", "no such path");
            }
            auto [wec, wn] = co_await asio::async_write(stream, asio::buffer(out), tok);
            if (wec || close)
                co_return;
        }
    }

    // Frames hold no reference to the server: they wait in its own io_context, and a reference from there
    // would keep both alive forever once the thread stops. The server outlives its thread.
    asio::awaitable<void> session(tcp::socket socket) {
        if (tlsContext) {
            ssl::stream<tcp::socket> tls(std::move(socket), *tlsContext);
            auto [ec] = co_await tls.async_handshake(ssl::stream_base::server, tok);
            if (!ec)
                co_await serve(tls);
        } else {
            co_await serve(socket);
        }
    }

    asio::awaitable<void> acceptLoop() {
        for (;;) {
            auto [ec, socket] = co_await acceptor.async_accept(tok);
            if (ec)
                co_return;
            ++*accepted;
            asio::co_spawn(io, session(std::move(socket)), asio::detached);
        }
    }
};

OriginServer::OriginServer(bool tls) : impl_(std::make_shared<Impl>()), tls_(tls) {
    impl_->accepted = &accepted_;
    if (tls) {
        const auto& pki = TestPki::shared();
        impl_->tlsContext = std::make_unique<ssl::context>(ssl::context::tls_server);
        impl_->tlsContext->use_certificate_chain(asio::buffer(pki.leafCertPem));
        impl_->tlsContext->use_private_key(asio::buffer(pki.leafKeyPem), ssl::context::pem);
    }
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(ep.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(ep);
    impl_->acceptor.listen();
    port_ = impl_->acceptor.local_endpoint().port();
    asio::co_spawn(impl_->io, impl_->acceptLoop(), asio::detached);
    impl_->thread = std::thread([impl = impl_] { impl->io.run(); });
}

OriginServer::~OriginServer() {
    impl_->io.stop();
    impl_->thread.join();
}

std::string OriginServer::base() const {
    return (tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::vector<OriginRequest> OriginServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

// ---------------------------------------------------------------------------------------------------------

struct ProxyClient::Impl {
    asio::io_context io;
    tcp::socket socket{io};
    beast::flat_buffer buffer;
    std::unique_ptr<ssl::context> ctx;
    std::unique_ptr<ssl::stream<tcp::socket&>> tls;
};

namespace {
template <class Stream> HttpResult readResponse(Stream& stream, beast::flat_buffer& buffer, bool head) {
    HttpResult result;
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    if (head)
        parser.skip(true);
    error_code ec;
    http::read(stream, buffer, parser, ec);
    if (ec) {
        result.error = ec.message();
        return result;
    }
    auto& res = parser.get();
    result.status = res.result_int();
    result.reason = std::string(res.reason());
    for (const auto& f : res) {
        std::string name(f.name_string());
        for (auto& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        result.headers[name] = std::string(f.value());
    }
    result.body = std::move(res.body());
    result.ok = true;
    return result;
}

template <class Stream>
HttpResult sendRequest(Stream& stream, beast::flat_buffer& buffer, const std::string& method,
                       const std::string& target, const std::string& host, const std::string& body,
                       const std::vector<std::pair<std::string, std::string>>& headers) {
    http::request<http::string_body> req;
    req.method_string(method);
    req.target(target);
    req.version(11);
    req.set(http::field::host, host);
    for (const auto& [n, v] : headers)
        req.set(n, v);
    if (!body.empty() || method == "POST" || method == "PUT") {
        req.body() = body;
        req.prepare_payload();
    }
    error_code ec;
    http::write(stream, req, ec);
    if (ec) {
        HttpResult r;
        r.error = ec.message();
        return r;
    }
    return readResponse(stream, buffer, method == "HEAD");
}
} // namespace

ProxyClient::ProxyClient(std::uint16_t proxyPort) : impl_(std::make_unique<Impl>()) {
    impl_->socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), proxyPort));
    timeval tv{30, 0};
    ::setsockopt(impl_->socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(impl_->socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

ProxyClient::~ProxyClient() = default;

HttpResult ProxyClient::request(const std::string& method, const std::string& url, const std::string& body,
                                const std::vector<std::pair<std::string, std::string>>& headers) {
    const auto rest = url.substr(url.find("://") + 3);
    const auto host = rest.substr(0, rest.find('/'));
    return sendRequest(impl_->socket, impl_->buffer, method, url, host, body, headers);
}

bool ProxyClient::connectTls(const std::string& host, std::uint16_t port, const std::string& caPem,
                             std::string* error, int* connectStatus) {
    const std::string authority = host + ":" + std::to_string(port);
    const std::string connect = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
    error_code ec;
    asio::write(impl_->socket, asio::buffer(connect), ec);
    if (ec)
        return false;
    http::response_parser<http::empty_body> parser;
    parser.skip(true);
    http::read_header(impl_->socket, impl_->buffer, parser, ec);
    if (ec) {
        if (error)
            *error = "CONNECT: " + ec.message();
        return false;
    }
    if (connectStatus)
        *connectStatus = parser.get().result_int();
    if (parser.get().result_int() != 200)
        return false;
    impl_->ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
    impl_->ctx->add_certificate_authority(asio::buffer(caPem));
    impl_->ctx->set_verify_mode(ssl::verify_peer);
    impl_->tls = std::make_unique<ssl::stream<tcp::socket&>>(impl_->socket, *impl_->ctx);
    SSL_set_tlsext_host_name(impl_->tls->native_handle(), host.c_str());
    impl_->tls->set_verify_callback(ssl::host_name_verification(host));
    impl_->tls->handshake(ssl::stream_base::client, ec);
    if (ec) {
        if (error)
            *error = ec.message();
        return false;
    }
    return true;
}

HttpResult ProxyClient::requestInTunnel(const std::string& method, const std::string& target,
                                        const std::string& host) {
    return sendRequest(*impl_->tls, impl_->buffer, method, target, host, {}, {});
}

bool ProxyClient::sendRaw(const std::string& bytes) {
    error_code ec;
    asio::write(impl_->socket, asio::buffer(bytes), ec);
    return !ec;
}

std::string ProxyClient::readSome() {
    std::array<char, 65536> data;
    error_code ec;
    const auto n = impl_->socket.read_some(asio::buffer(data), ec);
    return std::string(data.data(), n);
}

std::string ProxyClient::rawExchange(const std::string& bytes) {
    sendRaw(bytes);
    std::string out;
    std::array<char, 65536> data;
    for (;;) {
        error_code ec;
        const auto n = impl_->socket.read_some(asio::buffer(data), ec);
        out.append(data.data(), n);
        if (ec)
            return out;
    }
}

bool ProxyClient::closedByPeer() {
    std::array<char, 4096> data;
    for (;;) {
        error_code ec;
        impl_->socket.read_some(asio::buffer(data), ec);
        if (ec == asio::error::eof || ec == asio::error::connection_reset)
            return true;
        if (ec)
            return false; // time-out
    }
}

// ---------------------------------------------------------------------------------------------------------

nlohmann::json waitForSnapshot(const std::function<std::string()>& snapshot,
                               const std::function<bool(const nlohmann::json&)>& pred,
                               std::chrono::seconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    nlohmann::json last;
    while (true) {
        last = nlohmann::json::parse(snapshot());
        if (pred(last) || std::chrono::steady_clock::now() > end)
            return last;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

namespace {
std::string checkMessage(const nlohmann::json& m, bool response) {
    if (!m.is_object())
        return "message is not an object";
    const auto str = [&](const char* k) { return m.contains(k) && m[k].is_string(); };
    if (response) {
        if (!m.contains("status_code") || !m["status_code"].is_number_integer() ||
            m["status_code"].get<std::int64_t>() < 0 || m["status_code"].get<std::int64_t>() > 65535)
            return "bad status_code";
        if (!str("status_text"))
            return "bad status_text";
    } else {
        for (const char* k : {"method", "url", "path"})
            if (!str(k))
                return std::string("bad ") + k;
    }
    if (!str("version"))
        return "bad version";
    if (!m.contains("headers") || !m["headers"].is_object())
        return "bad headers";
    for (const auto& [k, v] : m["headers"].items())
        if (!v.is_string())
            return "header " + k + " is not a string";
    if (!m.contains("body") || !m["body"].is_array())
        return "bad body";
    for (const auto& b : m["body"])
        if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255)
            return "body byte out of range";
    if (!m.contains("timestamp") || !m["timestamp"].is_number_unsigned())
        return "bad timestamp";
    return {};
}
} // namespace

int requestsFromClients(std::uint16_t proxyPort, const std::string& url, int clients, int each) {
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            ProxyClient client(proxyPort);
            for (int i = 0; i < each; ++i) {
                const auto result = client.request("GET", url);
                if (result.ok && result.status == 200 && result.body == "hello world")
                    ++answered;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    return answered.load();
}

std::string validateEntry(const nlohmann::json& e) {
    if (!e.is_object())
        return "entry is not an object";
    for (const char* k : {"id", "host", "scheme"})
        if (!e.contains(k) || !e[k].is_string())
            return std::string("bad ") + k;
    if (!e.contains("request"))
        return "no request";
    if (auto f = checkMessage(e["request"], false); !f.empty())
        return "request: " + f;
    if (e.contains("response"))
        if (auto f = checkMessage(e["response"], true); !f.empty())
            return "response: " + f;
    if (e.contains("duration_ms") && !e["duration_ms"].is_number_unsigned())
        return "bad duration_ms";
    if (e.contains("app_name") && !e["app_name"].is_string())
        return "bad app_name";
    for (const char* k : {"map_local", "is_websocket", "breakpoint_user_abort"})
        if (e.contains(k) && !e[k].is_boolean())
            return std::string("bad ") + k;
    return {};
}

bool curlAvailable() {
#ifdef OSTREVO_CURL
    return std::filesystem::exists(OSTREVO_CURL);
#else
    return false;
#endif
}

std::string runCurl(const std::vector<std::string>& args, int* exitCode) {
#ifdef OSTREVO_CURL
    int out[2];
    if (pipe(out) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        std::string prog = OSTREVO_CURL;
        argv.push_back(prog.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string result;
    char data[65536];
    ssize_t n;
    while ((n = read(out[0], data, sizeof data)) > 0)
        result.append(data, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (exitCode)
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
#else
    (void)args;
    if (exitCode)
        *exitCode = -1;
    return {};
#endif
}

std::filesystem::path makeTempDir(const std::string& tag) {
    static std::atomic<int> counter{0};
    auto dir = std::filesystem::temp_directory_path() /
               ("ostrevo-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace ostrevo::test
