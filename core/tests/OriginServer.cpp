#include "OriginServer.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <array>
#include <functional>
#include <future>
#include <mutex>
#include <set>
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
    // A connection under way; touched on the server's thread only.
    struct Connection {
        tcp::socket* socket = nullptr;
        bool idle = false; // waiting for the next request, nothing of it read
        bool finned = false;
    };
    // Before io: frames destroyed with io still leave this.
    std::set<Connection*> connections;

    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::unique_ptr<ssl::context> tlsContext;
    OriginBehaviour behaviour;
    std::uint16_t port = 0;
    int listening = 0; // counts restarts: an accept loop of an earlier listener ends
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<OriginRequest> requests;
    std::atomic<int>* accepted = nullptr;
    std::atomic<int> withoutTls{0};
    std::atomic<int> finnedClosed{0};

    static std::string response(int status, const std::string& reason, const std::string& body,
                                const std::string& extraHeaders = {}) {
        return "HTTP/1.1 " + std::to_string(status) + " " + reason +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
    }

    template <class Stream> asio::awaitable<void> serve(Stream& stream, Connection& connection) {
        beast::flat_buffer buf;
        int answers = 0;
        for (;;) {
            http::request_parser<http::string_body> parser;
            parser.body_limit(boost::none);
            connection.idle = buf.size() == 0;
            auto [ec, n] = co_await http::async_read(stream, buf, parser, tok);
            connection.idle = false;
            if (ec) {
                if (connection.finned)
                    ++finnedClosed;
                co_return;
            }
            if (connection.finned)
                continue; // no answer after the FIN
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
            if (behaviour.answersPerConnection && answers == behaviour.answersPerConnection) {
                error_code ignored;
                connection.socket->shutdown(tcp::socket::shutdown_both, ignored);
                connection.socket->close(ignored);
                co_return;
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
            if (behaviour.closeAfterEachAnswer) {
                out.insert(out.find("\r\n") + 2, "Connection: close\r\n");
                close = true;
            }
            auto [wec, wn] = co_await asio::async_write(stream, asio::buffer(out), tok);
            ++answers;
            if (wec || close)
                co_return;
        }
    }

    // Frames hold no reference to the server: they wait in its own io_context, and a reference from there
    // would keep both alive forever once the thread stops. The server outlives its thread.
    asio::awaitable<void> session(tcp::socket socket) {
        Connection connection;
        connections.insert(&connection);
        struct Leave {
            Impl& impl;
            Connection& connection;
            ~Leave() { impl.connections.erase(&connection); }
        } leave{*this, connection};
        if (tlsContext) {
            ssl::stream<tcp::socket> tls(std::move(socket), *tlsContext);
            connection.socket = &tls.next_layer();
            auto [ec] = co_await tls.async_handshake(ssl::stream_base::server, tok);
            if (ec)
                ++withoutTls;
            else
                co_await serve(tls, connection);
        } else {
            connection.socket = &socket;
            co_await serve(socket, connection);
        }
    }

    asio::awaitable<void> acceptLoop(int generation) {
        while (generation == listening) {
            auto [ec, socket] = co_await acceptor.async_accept(tok);
            if (ec || generation != listening)
                co_return;
            ++*accepted;
            if (behaviour.oneAtATime)
                co_await session(std::move(socket));
            else
                asio::co_spawn(io, session(std::move(socket)), asio::detached);
        }
    }

    void listen() {
        tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
        acceptor.open(ep.protocol());
        acceptor.set_option(tcp::acceptor::reuse_address(true));
        acceptor.bind(ep);
        acceptor.listen();
        port = acceptor.local_endpoint().port();
        asio::co_spawn(io, acceptLoop(++listening), asio::detached);
    }

    // Runs fn on the server's thread and waits for it.
    void onServer(const std::function<void()>& fn) {
        std::promise<void> done;
        asio::post(io, [&] {
            fn();
            done.set_value();
        });
        done.get_future().wait();
    }
};

OriginServer::OriginServer(bool tls, OriginBehaviour behaviour) : impl_(std::make_shared<Impl>()), tls_(tls) {
    impl_->accepted = &accepted_;
    impl_->behaviour = behaviour;
    if (tls) {
        const auto& pki = TestPki::shared();
        impl_->tlsContext = std::make_unique<ssl::context>(ssl::context::tls_server);
        impl_->tlsContext->use_certificate_chain(asio::buffer(pki.leafCertPem));
        impl_->tlsContext->use_private_key(asio::buffer(pki.leafKeyPem), ssl::context::pem);
    }
    impl_->listen();
    port_ = impl_->port;
    impl_->thread = std::thread([impl = impl_] { impl->io.run(); });
}

int OriginServer::connectionsWithoutTls() const {
    return impl_->withoutTls.load();
}

void OriginServer::restart() {
    impl_->onServer([impl = impl_.get()] {
        error_code ignored;
        impl->acceptor.close(ignored);
        for (auto* connection : impl->connections)
            connection->socket->close(ignored);
        impl->listen();
    });
}

int OriginServer::finIdleConnections() {
    int ended = 0;
    impl_->onServer([impl = impl_.get(), &ended] {
        for (auto* connection : impl->connections) {
            if (!connection->idle || connection->finned)
                continue;
            error_code ignored;
            connection->socket->shutdown(tcp::socket::shutdown_send, ignored);
            connection->finned = true;
            ++ended;
        }
    });
    return ended;
}

int OriginServer::finnedClosedByPeer() const {
    return impl_->finnedClosed.load();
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

} // namespace ostrevo::test
