#include "upstream/UpstreamConnector.h"

#include "EngineState.h"
#include "Limits.h"
#include "UpstreamProxy.h"
#include "http/Wire.h"
#include "server/ClientConnection.h"
#include "tls/UpstreamTls.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/beast/http.hpp>

namespace ostrevo::core {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using wire::bareHost;
using wire::errorBody;

namespace {
constexpr auto tok = asio::as_tuple(asio::use_awaitable);
using TcpStream = Upstream::TcpStream;
using TlsStream = Upstream::TlsStream;
} // namespace

UpstreamConnector::UpstreamConnector(EngineState& state) : state_(state) {}

asio::awaitable<std::variant<std::unique_ptr<Upstream>, ConnectFailure>>
UpstreamConnector::open(ClientConnection& conn, const std::string& host, std::uint16_t port, bool useTls,
                        bool tunnel, const std::string& key) {
    auto ex = co_await asio::this_coro::executor;
    auto proxy = state_.currentUpstream();
    if (proxy && proxy->bypasses(host))
        proxy = nullptr;

    auto up = std::make_unique<Upstream>();
    up->key = key;
    up->tcp = std::make_unique<TcpStream>(ex);
    const std::string connectHost = proxy ? proxy->host : bareHost(host);
    const std::uint16_t connectPort = proxy ? proxy->port : port;
    const std::string proxyName = proxy ? proxy->host + ":" + std::to_string(proxy->port) : std::string();
    auto proxyFailure = [&](const std::string& reason) {
        return ConnectFailure{502, errorBody("upstream proxy " + proxyName + " failed: " + reason)};
    };

    tcp::resolver resolver(ex);
    asio::steady_timer timer(ex, limits::kUpstreamConnectTimeout);
    conn.timer = &timer;
    auto resolved = co_await (resolver.async_resolve(connectHost, std::to_string(connectPort), tok) ||
                              timer.async_wait(tok));
    conn.timer = nullptr;
    if (resolved.index() == 1)
        co_return ConnectFailure{504, errorBody("connecting to " + connectHost + " timed out")};
    auto [rec, results] = std::get<0>(resolved);
    if (rec) {
        if (proxy)
            co_return proxyFailure(rec.message());
        co_return ConnectFailure{502, errorBody("could not resolve " + connectHost + ": " + rec.message())};
    }
    std::optional<StreamRegistration> reg;
    reg.emplace(conn, *up->tcp);
    up->tcp->expires_after(limits::kUpstreamConnectTimeout);
    auto [cec, ep] = co_await up->tcp->async_connect(results, tok);
    if (cec) {
        if (proxy)
            co_return proxyFailure(cec.message());
        if (cec == beast::error::timeout)
            co_return ConnectFailure{
                504, errorBody("connecting to " + host + ":" + std::to_string(port) + " timed out")};
        co_return ConnectFailure{502, errorBody("could not connect to " + host + ":" + std::to_string(port) +
                                                ": " + cec.message())};
    }
    up->tcp->socket().set_option(tcp::no_delay(true), cec);

    if (proxy) {
        up->proxyAuthorization = proxy->authorization();
        if (!useTls && !tunnel) {
            up->absoluteForm = true;
        } else {
            const std::string authority = host + ":" + std::to_string(port);
            std::string connect = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
            if (!up->proxyAuthorization.empty())
                connect += "Proxy-Authorization: " + up->proxyAuthorization + "\r\n";
            connect += "\r\n";
            up->tcp->expires_after(limits::kUpstreamConnectTimeout);
            auto [wec, wn] = co_await asio::async_write(*up->tcp, asio::buffer(connect), tok);
            if (wec)
                co_return proxyFailure(wec.message());
            beast::http::response_parser<beast::http::empty_body> parser;
            parser.skip(true);
            auto [hec, hn] = co_await beast::http::async_read_header(*up->tcp, up->buffer, parser, tok);
            if (hec)
                co_return proxyFailure(hec.message());
            const auto status = parser.get().result_int();
            if (status < 200 || status > 299)
                co_return proxyFailure(std::to_string(status) + " " + std::string(parser.get().reason()));
        }
    }

    if (useTls) {
        up->tlsContext = state_.upstreamTls;
        if (!up->tlsContext)
            co_return ConnectFailure{502,
                                     errorBody("TLS handshake with " + host + " failed: no TLS context")};
        reg.reset();
        up->tls = std::make_unique<TlsStream>(std::move(*up->tcp), *up->tlsContext);
        up->tcp.reset();
        reg.emplace(conn, up->tls->next_layer());
        std::string error;
        if (!prepareUpstreamSsl(up->tls->native_handle(), host, &error))
            co_return ConnectFailure{502, errorBody("TLS handshake with " + host + " failed: " + error)};
        static const unsigned char alpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
        SSL_set_alpn_protos(up->tls->native_handle(), alpn, sizeof alpn);
        up->tls->next_layer().expires_after(limits::kTlsHandshakeTimeout);
        auto [tec] = co_await up->tls->async_handshake(ssl::stream_base::client, tok);
        if (tec) {
            if (tec == beast::error::timeout)
                co_return ConnectFailure{504, errorBody("TLS handshake with " + host + " timed out")};
            const std::string detail = describeTlsFailure(up->tls->native_handle(), tec);
            static constexpr std::string_view verifyPrefix = "certificate verify failed: ";
            if (detail.starts_with(verifyPrefix))
                co_return ConnectFailure{502, errorBody("TLS certificate verification failed for " + host +
                                                        ": " + detail.substr(verifyPrefix.size()))};
            co_return ConnectFailure{502, errorBody("TLS handshake with " + host + " failed: " + detail)};
        }
    }
    co_return std::move(up);
}

} // namespace ostrevo::core
