#include "upstream/UpstreamConnector.h"

#include "base/Limits.h"
#include "http/Wire.h"
#include "tls/UpstreamTls.h"
#include "upstream/OpenSockets.h"
#include "upstream/UpstreamProxy.h"
#include "upstream/UpstreamSource.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/beast/http.hpp>

#include <fcntl.h>

#include <optional>
#include <tuple>

namespace ostrevo::core {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using wire::bareHost;
using wire::errorBody;
using Step = ConnectFailure::Step;

namespace {
constexpr auto tok = asio::as_tuple(asio::use_awaitable);
using TcpStream = Upstream::TcpStream;
using TlsStream = Upstream::TlsStream;

ConnectFailure failure(int status, std::string text, Step step, boost::system::error_code error = {}) {
    ConnectFailure f;
    f.status = status;
    f.text = std::move(text);
    f.step = step;
    f.error = error;
    f.timedOut = status == 504 || error == beast::error::timeout;
    return f;
}

// Registers a stream with whoever may stop the attempt, when there is one, for as long as it lives.
class Registration {
public:
    explicit Registration(OpenSockets* sockets) : sockets_(sockets) {}
    ~Registration() { reset(); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    void track(tcp::socket& stream) {
        reset();
        if (!sockets_)
            return;
        sockets_->add(stream);
        stream_ = &stream;
    }
    void reset() {
        if (stream_)
            sockets_->remove(*stream_);
        stream_ = nullptr;
    }

private:
    OpenSockets* sockets_;
    tcp::socket* stream_ = nullptr;
};
} // namespace

UpstreamConnector::UpstreamConnector(const UpstreamSource& source, LoopbackCheck loopback)
    : source_(source), loopback_(loopback) {}

asio::awaitable<OpenResult> UpstreamConnector::open(OpenSockets& sockets, const std::string& host,
                                                    std::uint16_t port, bool useTls, bool tunnel,
                                                    const std::string& key) {
    ConnectRequest request;
    request.host = host;
    request.port = port;
    request.useTls = useTls;
    request.tunnel = tunnel;
    request.key = key;
    request.proxy = source_.proxy();
    if (request.proxy && request.proxy->bypasses(host))
        request.proxy = nullptr;
    request.tls = source_.tls();
    request.sockets = &sockets;
    request.loopback = loopback_;
    co_return co_await connect(std::move(request));
}

namespace {

using MaybeFailure = std::optional<ConnectFailure>;

// A template: a TLS stream's expiry is its own, not its Beast base's.
template <class Stream>
void expire(Stream& stream, const ConnectRequest& request, std::chrono::steady_clock::duration otherwise) {
    if (request.deadline)
        stream.expires_at(*request.deadline);
    else
        stream.expires_after(otherwise);
}

ConnectFailure proxyFailure(const UpstreamProxyConfig& proxy, const std::string& reason, Step step,
                            boost::system::error_code error = {}) {
    const std::string name = proxy.host + ":" + std::to_string(proxy.port);
    return failure(502, errorBody("upstream proxy " + name + " failed: " + reason), step, error);
}

using Resolved = std::tuple<boost::system::error_code, tcp::resolver::results_type>;

// The addresses of host, or none when the lookup outlasts the connect timeout. A numeric address is taken as
// it is: the resolver would wake its own thread for it and then this one again.
asio::awaitable<std::optional<Resolved>> resolve(const std::string& host, std::uint16_t port,
                                                 const ConnectRequest& request) {
    const std::string service = std::to_string(port);
    boost::system::error_code numeric;
    const auto address = asio::ip::make_address(host, numeric);
    if (!numeric)
        co_return Resolved{boost::system::error_code{},
                           tcp::resolver::results_type::create(tcp::endpoint(address, port), host, service)};
    auto ex = co_await asio::this_coro::executor;
    tcp::resolver resolver(ex);
    asio::steady_timer timer(ex);
    if (request.deadline)
        timer.expires_at(*request.deadline);
    else
        timer.expires_after(limits::kUpstreamConnectTimeout);
    if (request.sockets)
        request.sockets->setTimer(&timer);
    auto resolved = co_await (resolver.async_resolve(host, service, tok) || timer.async_wait(tok));
    if (request.sockets)
        request.sockets->setTimer(nullptr);
    if (resolved.index() == 1)
        co_return std::nullopt;
    co_return std::get<0>(std::move(resolved));
}

// Resolves and connects to the origin, or to the upstream proxy when there is one.
asio::awaitable<MaybeFailure> openTcp(Upstream& up, const ConnectRequest& request, Registration& reg) {
    const auto& proxy = request.proxy;
    const auto& host = request.host;
    const auto port = request.port;
    const std::string connectHost = proxy ? proxy->host : bareHost(host);
    const std::uint16_t connectPort = proxy ? proxy->port : port;

    auto resolved = co_await resolve(connectHost, connectPort, request);
    if (!resolved)
        co_return failure(504, errorBody("connecting to " + connectHost + " timed out"), Step::resolve);
    auto& [rec, results] = *resolved;
    if (rec) {
        if (proxy)
            co_return proxyFailure(*proxy, rec.message(), Step::resolve, rec);
        co_return failure(502, errorBody("could not resolve " + connectHost + ": " + rec.message()),
                          Step::resolve, rec);
    }
    reg.track(up.tcp->socket());
    expire(*up.tcp, request, limits::kUpstreamConnectTimeout);
    auto [cec, ep] = co_await up.tcp->async_connect(results, tok);
    if (cec) {
        if (proxy)
            co_return proxyFailure(*proxy, cec.message(), Step::connect, cec);
        if (cec == beast::error::timeout)
            co_return failure(504,
                              errorBody("connecting to " + host + ":" + std::to_string(port) + " timed out"),
                              Step::connect, cec);
        co_return failure(
            502,
            errorBody("could not connect to " + host + ":" + std::to_string(port) + ": " + cec.message()),
            Step::connect, cec);
    }
    // Not inherited by processes the application spawns.
    ::fcntl(up.tcp->socket().native_handle(), F_SETFD, FD_CLOEXEC);
    up.tcp->socket().set_option(tcp::no_delay(true), cec);
    reportDrain(up.tcp->socket().native_handle());
    // Where the connection really goes: names and 0.0.0.0 resolve to loopback as well.
    if (proxy) {
        if (request.loopback.host)
            up.reachesLoopback = request.loopback.host(host);
    } else if (const auto peer = up.tcp->socket().remote_endpoint(cec); !cec && request.loopback.address)
        up.reachesLoopback = request.loopback.address(peer.address());
    co_return std::nullopt;
}

// Asks the upstream proxy for a tunnel to the origin; plain HTTP instead goes in absolute form.
asio::awaitable<MaybeFailure> throughProxy(Upstream& up, const ConnectRequest& request) {
    const auto& proxy = *request.proxy;
    up.proxyAuthorization = proxy.authorization();
    if (!request.useTls && !request.tunnel) {
        up.absoluteForm = true;
        co_return std::nullopt;
    }
    const std::string authority = request.host + ":" + std::to_string(request.port);
    std::string connect = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (!up.proxyAuthorization.empty())
        connect += "Proxy-Authorization: " + up.proxyAuthorization + "\r\n";
    connect += "\r\n";
    expire(*up.tcp, request, limits::kUpstreamConnectTimeout);
    auto [wec, wn] = co_await asio::async_write(*up.tcp, asio::buffer(connect), tok);
    if (wec)
        co_return proxyFailure(proxy, wec.message(), Step::proxyWrite, wec);
    HttpResponseParser<beast::http::empty_body> parser;
    parser.skip(true);
    auto [hec, hn] = co_await beast::http::async_read_header(*up.tcp, up.buffer, parser, tok);
    if (hec)
        co_return proxyFailure(proxy, hec.message(), Step::proxyRead, hec);
    const auto status = parser.get().result_int();
    if (status < 200 || status > 299) {
        auto f = proxyFailure(proxy, std::to_string(status) + " " + std::string(parser.get().reason()),
                              Step::proxyStatus);
        f.proxyStatus = static_cast<int>(status);
        co_return f;
    }
    co_return std::nullopt;
}

ConnectFailure handshakeFailure(const std::string& host, const std::string& detail,
                                boost::system::error_code error) {
    static constexpr std::string_view verifyPrefix = "certificate verify failed: ";
    if (!detail.starts_with(verifyPrefix)) {
        auto f = failure(502, errorBody("TLS handshake with " + host + " failed: " + detail),
                         Step::tlsHandshake, error);
        f.detail = detail;
        return f;
    }
    // Most often a server signed by an authority of the user's own (a company or mkcert CA): say
    // where the app takes such an authority.
    auto f = failure(502,
                     errorBody("TLS certificate verification failed for " + host + ": " +
                               detail.substr(verifyPrefix.size()) + ". If " + host +
                               " uses a certificate authority of your own, add it in Setup \u2192 "
                               "Custom Certificates."),
                     Step::tlsHandshake, error);
    f.reason = kUntrustedCertificateReason;
    f.detail = detail;
    return f;
}

// TLS over the connection, the origin's certificate verified for its host.
asio::awaitable<MaybeFailure> startTls(Upstream& up, const ConnectRequest& request, Registration& reg) {
    const auto& host = request.host;
    up.tlsContext = request.tls;
    if (!up.tlsContext)
        co_return failure(502, errorBody("TLS handshake with " + host + " failed: no TLS context"),
                          Step::tlsSetup);
    reg.reset();
    up.tls = std::make_unique<TlsStream>(beast::tcp_stream(std::move(up.tcp->socket())), *up.tlsContext);
    up.tcp.reset();
    reg.track(up.tls->next_layer().socket());
    std::string error;
    if (!prepareUpstreamSsl(up.tls->native_handle(), host, &error)) {
        auto f = failure(502, errorBody("TLS handshake with " + host + " failed: " + error), Step::tlsSetup);
        f.detail = error;
        co_return f;
    }
    static const unsigned char alpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
    SSL_set_alpn_protos(up.tls->native_handle(), alpn, sizeof alpn);
    expire(up.tls->next_layer(), request, limits::kTlsHandshakeTimeout);
    auto [tec] = co_await up.tls->async_handshake(ssl::stream_base::client, tok);
    if (!tec)
        co_return std::nullopt;
    if (tec == beast::error::timeout)
        co_return failure(504, errorBody("TLS handshake with " + host + " timed out"), Step::tlsHandshake,
                          tec);
    co_return handshakeFailure(host, describeTlsFailure(up.tls->native_handle(), tec), tec);
}

} // namespace

asio::awaitable<OpenResult> UpstreamConnector::secure(OpenSockets& sockets, std::unique_ptr<Upstream> up,
                                                      const std::string& host) {
    ConnectRequest request;
    request.host = host;
    request.useTls = true;
    request.tls = source_.tls();
    request.sockets = &sockets;
    request.loopback = loopback_;
    Registration reg(&sockets);
    if (auto failed = co_await startTls(*up, request, reg))
        co_return std::move(*failed);
    co_return std::move(up);
}

asio::awaitable<OpenResult> UpstreamConnector::connect(ConnectRequest request) {
    auto ex = co_await asio::this_coro::executor;
    auto up = std::make_unique<Upstream>();
    up->key = request.key;
    up->buffer.reserve(limits::kReadBufferBytes);
    up->tcp = std::make_unique<TcpStream>(ex);
    Registration reg(request.sockets);
    if (auto failed = co_await openTcp(*up, request, reg))
        co_return std::move(*failed);
    if (request.proxy)
        if (auto failed = co_await throughProxy(*up, request))
            co_return std::move(*failed);
    if (request.useTls)
        if (auto failed = co_await startTls(*up, request, reg))
            co_return std::move(*failed);
    co_return std::move(up);
}

} // namespace ostrevo::core
