#include "server/ClientSession.h"

#include "base/KeptBlocks.h"
#include "base/Limits.h"
#include "base/Linger.h"
#include "base/Log.h"
#include "exchange/HttpExchange.h"
#include "exchange/MessageIo.h"
#include "exchange/ProxyServices.h"
#include "exchange/SessionServices.h"
#include "http/Heads.h"
#include "http/Wire.h"
#include "net/ClientConnection.h"
#include "net/Listener.h"
#include "pipeline/BodyPolicy.h"
#include "rulematch/Text.h"
#include "server/ConnectTunnel.h"
#include "server/Tunnel.h"
#include "store/Recorder.h"
#include "upstream/Upstream.h"

#include <boost/asio.hpp>
#include <boost/beast/http.hpp>

namespace ostrevo::core {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Target = pipeline::ExchangeTarget;

namespace {

constexpr auto tok = asio::as_tuple(asio::use_awaitable);

// The scheme of an absolute-form target ("file" in "file:///etc/passwd") as written; empty for any other
// form. ASCII only, as a scheme's letters are: no locale is asked per character.
std::string_view schemeOf(std::string_view target) {
    const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (target.empty() || !alpha(target[0]))
        return {};
    for (std::size_t i = 1; i < target.size(); ++i) {
        const char c = target[i];
        if (c == ':')
            return target.substr(0, i);
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return {};
    }
    return {};
}

// Where an absolute-form target's authority ends: one pass rather than a search of the set per character.
std::size_t authorityEnd(std::string_view rest) {
    for (std::size_t i = 0; i < rest.size(); ++i)
        if (rest[i] == '/' || rest[i] == '?' || rest[i] == '#')
            return i;
    return std::string_view::npos;
}

// Where a request goes: its absolute-form target, else its Host header (or, inside a tunnel, the CONNECT).
// A target of a scheme the proxy does not speak fills t only as far as the entry needs and sets refusal.
// Each field is written once, in place: no text is built twice per request.
bool resolveTarget(const HttpRequest<http::buffer_body>& req, const Tunnel* tunnel, Target& t,
                   std::string& refusal) {
    using text::equalsIgnoringCase;
    const std::string_view raw = req.target();
    const std::string_view scheme = schemeOf(raw);
    // WebSocket URLs name the same servers as their HTTP forms.
    const bool plainScheme = equalsIgnoringCase(scheme, "http") || equalsIgnoringCase(scheme, "ws");
    const bool secureScheme = equalsIgnoringCase(scheme, "https") || equalsIgnoringCase(scheme, "wss");
    const bool slashes = raw.substr(scheme.size(), 3) == "://";
    const bool http = plainScheme && slashes;
    const bool https = secureScheme && slashes;
    if ((plainScheme || secureScheme) && !slashes)
        return false;
    if (http || https) {
        t.scheme = http ? "http" : "https";
        const std::size_t prefix = scheme.size() + 3;
        const auto rest = raw.substr(prefix);
        const auto slash = authorityEnd(rest);
        const auto authority = rest.substr(0, slash);
        if (!wire::parseAuthorityInto(authority, http ? 80 : 443, t.host, t.port))
            return false;
        std::string_view origin =
            slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
        origin = origin.substr(0, origin.find('#'));
        const bool rooted = !origin.empty() && origin[0] == '/';
        t.originForm.clear();
        t.originForm.reserve(origin.size() + 1);
        if (!rooted)
            t.originForm.push_back('/');
        t.originForm.append(origin);
        // The URL as it goes out: credentials in the authority are not sent, nor shown in any list or export.
        // An http or https scheme keeps its letters as written; a WebSocket one becomes its HTTP form.
        const auto at = authority.rfind('@');
        const auto kept = at == std::string_view::npos ? rest : rest.substr(at + 1);
        t.url.clear();
        t.url.reserve(prefix + 1 + kept.size());
        if (equalsIgnoringCase(scheme, t.scheme))
            t.url.append(raw.substr(0, prefix));
        else
            t.url.append(t.scheme).append("://");
        t.url.append(kept);
        t.absoluteForm = true;
        t.dialHost = t.host;
        t.dialPort = t.port;
        return true;
    }
    t.scheme = tunnel ? tunnel->scheme : "http";
    const auto hostHeader = req[http::field::host];
    std::string_view authorityText;
    bool named = false;
    if (!hostHeader.empty()) {
        authorityText = text::trimSpaceAndTab(hostHeader);
        named = wire::parseAuthorityInto(authorityText, t.scheme == "https" ? 443 : 80, t.host, t.port);
    }
    if (!named) {
        t.host.clear();
        t.port = 0;
    }
    if (!scheme.empty()) {
        // Recorded as asked, so the list shows what was refused.
        refusal = "\"" + text::lowered(scheme) +
                  ":\" URLs are not proxied; only http and https requests are forwarded";
        t.originForm = std::string(raw);
        t.url = std::string(raw);
        return true;
    }
    if (!named) {
        // Inside a tunnel a request without Host goes where the CONNECT did; one with a Host that names no
        // server is refused as it is outside.
        if (!tunnel || !hostHeader.empty())
            return false;
        t.host = tunnel->target.host;
        t.port = tunnel->target.port;
        authorityText = tunnel->authority;
    }
    if (raw.empty())
        t.originForm = "/";
    else
        t.originForm = raw;
    t.url.clear();
    t.url.reserve(t.scheme.size() + 3 + authorityText.size() + t.originForm.size());
    t.url.append(t.scheme).append("://").append(authorityText).append(t.originForm);
    // Inside a tunnel the client chose the server with CONNECT; its Host header only names the site.
    t.dialHost = tunnel ? tunnel->target.host : t.host;
    t.dialPort = tunnel ? tunnel->target.port : t.port;
    return true;
}

// One request's state, off the coroutine's frame: the frame then stays small enough for Asio to recycle.
template <class Stream> struct Turn {
    RequestParser parser;
    Target target;
    std::string refusal;
    wire::HeadFields head; // what one walk over the request's fields found, for the checks and the exchange
    std::optional<HttpExchange<Stream>> exchange;
};

bool isLoopback(const asio::ip::address& address) {
    return address.is_loopback() ||
           (address.is_v6() && address.to_v6().is_v4_mapped() &&
            asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback());
}

} // namespace

ClientSession::ClientSession(const std::shared_ptr<ProxyServices>& services,
                             std::shared_ptr<ClientConnection> connection)
    : ExchangeSession(services, std::move(connection)), session_(services, &services->sessionServices()),
      tunnel_(services, &services->tunnelServices()) {}

asio::awaitable<void> ClientSession::run(std::shared_ptr<ProxyServices> owner, tcp::socket socket,
                                         tcp::endpoint remote) {
    auto conn = std::make_shared<ClientConnection>(socket.get_executor());
    // Off the coroutine's frame, which then stays small enough for Asio to recycle.
    const auto session = makeKept<ClientSession>(owner, conn);
    auto& s = *session;
    const auto services = s.session_;
    const LiveConnections::Tracked tracked(services->connections, conn);
    error_code ec;
    if (!services->peerAddressOverride.empty()) {
        error_code pec;
        const auto posed = asio::ip::make_address(services->peerAddressOverride, pec);
        if (!pec)
            remote.address(posed);
    }
    s.peerAddress_ = remote.address();
    s.peerOnThisComputer_ =
        isLoopback(remote.address()) || services->listener.isLocalAddress(remote.address());
    s.lookUpAppName(socket, remote);
    TcpStream stream(std::move(socket));
    {
        StreamRegistration reg(*conn, stream.socket());
        beast::flat_buffer buf = KeptBlocks::readBuffer(limits::kReadBufferBytes);
        try {
            co_await s.serveHttp(stream, buf, nullptr);
        } catch (const std::exception& e) {
            log::rateLimited("Proxy", s.peer() + "|exception",
                             "connection from " + s.peer() + " failed: " + e.what());
        }
        if (s.upstream)
            services->pool.give(std::move(s.upstream));
        if (stream.lingersAtClose() || buf.size() > 0)
            co_await lingerBeforeClose(stream.socket());
        stream.socket().close(ec);
        KeptBlocks::keep(buf, limits::kReadBufferBytes);
    }
}

template <class Stream>
asio::awaitable<void> ClientSession::serveHttp(Stream& client, beast::flat_buffer& buf,
                                               const Tunnel* tunnel) {
    // The answer a request refused before its exchange gets: written in one place, so the frame holds one
    // such write rather than one per reason.
    int status = 0;
    std::string_view problem;
    for (bool first = true;; first = false) {
        const auto turn = makeKept<Turn<Stream>>();
        auto& parser = turn->parser;
        parser.header_limit(static_cast<std::uint32_t>(limits::kHeadBytes));
        parser.body_limit(boost::none);
        lowest(client).expires_after(first ? limits::kClientHeadTimeout : limits::kClientIdleTimeout);
        auto [ec, n] = co_await http::async_read_header(client, buf, parser, tok);
        // Kept in the turn rather than on the frame: the frame stays within what Asio recycles.
        turn->head = ec ? wire::HeadFields{} : wire::headFields(parser.get());
        if (turn->head.transferEncodingLines &&
            !isRelayableTransferCoding(wire::joinedValues(parser.get(), http::field::transfer_encoding))) {
            status = 501;
            problem = "unsupported transfer coding";
            break;
        }
        if (ec) {
            if (ec == http::error::header_limit) {
                status = 431;
                problem = "request head exceeds 65536 bytes";
                break;
            }
            if (&ec.category() == &http::make_error_code(http::error::bad_target).category() &&
                ec != http::error::end_of_stream && ec != http::error::partial_message) {
                log::rateLimited("Proxy", peer() + "|malformed",
                                 "malformed request from " + peer() + ": " + ec.message());
                status = 400;
                problem = "malformed request";
                break;
            }
            co_return;
        }
        auto& req = parser.get();
        const auto started = std::chrono::steady_clock::now();
        const std::uint64_t receivedAt = nowMs();

        if (req.method() == http::verb::connect) {
            if (tunnel || !std::is_same_v<Stream, TcpStream>) {
                status = 400;
                problem = "CONNECT inside a tunnel is not supported";
                break;
            }
            if constexpr (std::is_same_v<Stream, TcpStream>)
                co_await makeKept<ConnectTunnel>(*this, client, buf, parser, started, receivedAt)->run();
            co_return;
        }

        auto& target = turn->target;
        auto& refusal = turn->refusal;
        if (!resolveTarget(req, tunnel, target, refusal)) {
            status = 400;
            problem = "request has no usable host";
            break;
        }
        // Two Host lines may name two servers: which one is meant cannot be told.
        if (refusal.empty() && turn->head.hostLines > 1)
            refusal = "the request has more than one Host header";
        if (refusal.empty() && !tunnel && session_->isSelf(target)) {
            status = 400;
            problem = "this request is addressed to the proxy itself";
            break;
        }
        auto& exchange = turn->exchange.emplace(*this, client, buf, parser, turn->head, std::move(target),
                                                started, receivedAt);
        if (!refusal.empty()) {
            co_await exchange.refuse(refusal);
            co_return;
        }
        if (!co_await exchange.run())
            co_return;
    }
    co_await writeError(client, status, wire::errorBody(problem), false, nullptr);
}

template asio::awaitable<void> ClientSession::serveHttp(TcpStream&, beast::flat_buffer&, const Tunnel*);
template asio::awaitable<void> ClientSession::serveHttp(TlsStream&, beast::flat_buffer&, const Tunnel*);

void ClientSession::lookUpAppName(tcp::socket& socket, const tcp::endpoint& remote) {
    if (!isLoopback(remote.address())) {
        std::lock_guard lock(app_->mutex);
        app_->remote = true;
        app_->done = true;
        return;
    }
    error_code ec;
    const auto& bound = session_->listener.acceptedEnd();
    const auto local = bound ? *bound : socket.local_endpoint(ec);
    if (ec) {
        std::lock_guard lock(app_->mutex);
        app_->done = true;
        return;
    }
    // The proxy's end is named by its cookie: the client end found later counts only while it still exists.
    app_->tellTo(session_->recorder, session_);
    session_->processes.lookup({remote.address(), remote.port(), local.address(), local.port(),
                                SocketProbe::cookieOf(socket.native_handle())},
                               app_);
}

} // namespace ostrevo::core
