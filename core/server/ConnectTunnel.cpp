#include "server/ConnectTunnel.h"

#include "base/KeptBlocks.h"
#include "base/Limits.h"
#include "base/Linger.h"
#include "base/Log.h"
#include "exchange/ConnectionClientSide.h"
#include "exchange/LocalAnswer.h"
#include "exchange/MessageIo.h"
#include "exchange/TunnelServices.h"
#include "net/ClientConnection.h"
#include "pipeline/ExchangeContext.h"
#include "pipeline/Pipeline.h"
#include "relay/Relay.h"
#include "rules/CompiledRules.h"
#include "server/ClientSession.h"
#include "server/SilentClient.h"
#include "server/Tunnel.h"
#include "server/TunnelSniff.h"
#include "tls/CertificateAuthority.h"
#include "tls/MitmRules.h"
#include "tls/UpstreamTls.h"
#include "upstream/Upstream.h"
#include "upstream/UpstreamConnector.h"
#include "upstream/UpstreamPool.h"
#include "upstream/UpstreamProxy.h"
#include "upstream/UpstreamSource.h"

#include "codec/BodyCodec.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>

#include <cerrno>
#include <tuple>

namespace ostrevo::core {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using error_code = boost::system::error_code;
using pipeline::Verdict;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto tok = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kEstablished = "HTTP/1.1 200 Connection Established\r\n\r\n";

std::string_view bytesOf(const beast::flat_buffer& buf) {
    return {static_cast<const char*>(buf.data().data()), buf.size()};
}

// Certificate minting runs on the blocking pool, never on an I/O thread.
asio::awaitable<std::shared_ptr<ssl::context>> mintLeaf(std::shared_ptr<CertificateAuthority> ca,
                                                        std::string host) {
    try {
        co_return ca->serverContextFor(host);
    } catch (const std::exception& e) {
        log::info("TLS", "could not mint a certificate for " + host + ": " + e.what());
        co_return nullptr;
    }
}

// Why the client's side of an intercepted handshake failed; a connection that just ends is the client
// leaving (often because it does not trust the certificate yet), not the server.
std::string describeClientTlsFailure(SSL* ssl, const error_code& ec) {
    if (ec == ssl::error::stream_truncated || ec == asio::error::eof || ec == asio::error::connection_reset ||
        ec == asio::error::broken_pipe || ec == asio::error::connection_aborted)
        return "the client closed the connection during the handshake";
    if (ec == beast::error::timeout)
        return "the client did not finish the handshake in time";
    return describeTlsFailure(ssl, ec);
}

} // namespace

ConnectTunnel::ConnectTunnel(ClientSession& session, TcpStream& client, beast::flat_buffer& buf,
                             RequestParser& parser, std::chrono::steady_clock::time_point started,
                             std::uint64_t receivedAt)
    : session_(session), client_(client), buf_(buf), parser_(parser), started_(started),
      receivedAt_(receivedAt) {}

asio::awaitable<void> ConnectTunnel::run() {
    const auto& services = session_.tunnelServices();
    auto& req = parser_.get();
    authorityText_ = std::string(req.target());
    authority_ = wire::parseAuthority(authorityText_, 443);
    if (!authority_.ok) {
        co_await writeError(client_, 400, wire::errorBody("CONNECT needs host:port"), false, nullptr);
        co_return;
    }
    auto& rec = entry_.emplace(session_, started_).record();
    rec.host = authority_.host;
    rec.scheme = "https";
    rec.request.method = "CONNECT";
    rec.request.url = authorityText_;
    rec.request.path = authorityText_;
    rec.request.version = wire::versionText(req.version());
    wire::joinHeadersInto(rec.request.headers, req);
    rec.request.body = emptyBody();
    rec.request.timestamp = receivedAt_;

    pipeline::ExchangeTarget self{"https", authority_.host, authority_.port, "/",
                                  "",      authority_.host, authority_.port, false};
    if (services.isSelf(self)) {
        co_await writeError(client_, 400, wire::errorBody("this request is addressed to the proxy itself"),
                            false, nullptr);
        co_return;
    }
    // Packet loss, block rules, latency; a refused CONNECT opens no tunnel.
    ConnectionClientSide clientSide(session_.connection(), &client_.socket());
    pipeline::ExchangeContext ctx(services.rules.current(), clientSide, std::move(self), req, true);
    ctx.entrySeq = rec.seq;
    ctx.receivedAt = receivedAt_;
    if (const auto verdict = co_await services.pipeline.connect(ctx); verdict != Verdict::Continue) {
        co_await endEarly(session_, client_, buf_, parser_, ctx, *entry_, verdict, true);
        co_return;
    }

    auto ca = services.ca.get();
    auto rules = services.interception.get();
    const bool intercept = ca && rules && rules->shouldIntercept(authority_.host);
    if (!intercept) {
        co_await blindTunnel(false);
        co_return;
    }
    co_await interceptedTunnel();
}

// The outcome of a connection opened while the tunnel waits for its first bytes; done is cancelled when it
// is in.
struct ConnectTunnel::PendingOpen {
    explicit PendingOpen(const asio::any_io_executor& ex)
        : done(ex, std::chrono::steady_clock::time_point::max()) {}
    std::optional<OpenResult> result;
    asio::steady_timer done;
};

void ConnectTunnel::openAhead(const std::shared_ptr<PendingOpen>& pending, const asio::any_io_executor& ex) {
    // Runs on its own: the tunnel goes on listening to the client meanwhile, and whichever way the tunnel
    // goes waits for the outcome.
    asio::co_spawn(
        ex,
        [services = session_.sharedTunnelServices(), conn = session_.sharedConnection(), pending,
         host = authority_.host, port = authority_.port]() -> asio::awaitable<void> {
            auto opened = co_await services->connector.open(*conn, host, port, false, true, {});
            pending->result.emplace(std::move(opened));
            pending->done.cancel();
        },
        asio::detached);
}

asio::awaitable<void> ConnectTunnel::interceptedTunnel() {
    client_.expires_after(limits::kTlsHandshakeTimeout);
    if (!co_await writeEstablished())
        co_return;
    // A client that speaks at once (TLS, HTTP) is heard before anything is dialled: its exchanges use the
    // connections they open. One that stays silent may wait for a server that greets first (mail, SSH,
    // databases): the origin is dialled then, not once the client has spoken.
    std::shared_ptr<PendingOpen> pending; // once dialled
    auto kind = classifyTunnelBytes(bytesOf(buf_));
    bool clientEnded = false;
    while (kind == TunnelPayload::undecided && !(pending && pending->result)) {
        error_code rec;
        std::size_t rn = 0;
        if (!pending) {
            const auto first = co_await clientSpeaksSoon(client_.socket(), buf_.prepare(16384));
            if (!first.spoke) {
                const auto ex = co_await asio::this_coro::executor;
                pending = std::make_shared<PendingOpen>(ex);
                openAhead(pending, ex);
                continue;
            }
            rec = first.ec;
            rn = first.bytes;
        } else {
            auto ready = co_await (client_.socket().async_wait(tcp::socket::wait_read, tok) ||
                                   pending->done.async_wait(tok));
            if (ready.index() == 1)
                continue;
            std::tie(rec, rn) = co_await client_.async_read_some(buf_.prepare(16384), tok);
        }
        buf_.commit(rn);
        if (rec && buf_.size() == 0)
            co_return;
        clientEnded = static_cast<bool>(rec);
        if (clientEnded)
            break;
        kind = classifyTunnelBytes(bytesOf(buf_));
    }
    if (kind == TunnelPayload::undecided && !clientEnded) {
        auto* up = std::get_if<std::unique_ptr<Upstream>>(&*pending->result);
        if (up && session_.mayReach(**up, false)) {
            // The origin is there: whichever side speaks first decides; the origin's bytes make it blind.
            std::optional<StreamRegistration> reg(std::in_place, session_.connection(), (*up)->tcp->socket());
            kind = co_await firstBytes(**up);
        } else {
            // No origin to hear from: the client's first bytes decide, as long as it takes to send them.
            client_.expires_after(limits::kTlsHandshakeTimeout);
            while (kind == TunnelPayload::undecided) {
                auto [rec, rn] = co_await client_.async_read_some(buf_.prepare(16384), tok);
                buf_.commit(rn);
                if (rec && buf_.size() == 0)
                    co_return;
                if (rec)
                    break;
                kind = classifyTunnelBytes(bytesOf(buf_));
            }
        }
    }
    if (kind == TunnelPayload::tls) {
        client_.expires_after(limits::kTlsHandshakeTimeout);
        co_await interceptTls(std::move(pending));
        co_return;
    }
    if (kind == TunnelPayload::http) {
        // The connection dialled for the tunnel serves its first request.
        if (pending) {
            co_await waitForDial(*pending);
            if (auto* up = std::get_if<std::unique_ptr<Upstream>>(&*pending->result))
                keepForPlainHttp(std::move(*up), co_await asio::this_coro::executor);
        }
        pending.reset();
        co_await servePlainHttp();
        co_return;
    }
    // Anything else is relayed as it is, over the connection already under way.
    client_.expires_never();
    if (!pending) {
        co_await blindTunnel(true);
        co_return;
    }
    co_await waitForDial(*pending);
    co_await blindTunnel(true, std::move(pending->result));
}

asio::awaitable<bool> ConnectTunnel::writeEstablished() {
    // Straight into the socket, which takes so short an answer whole: no write operation, timer or resumption
    // of its own. Only what it does not take is written the usual way.
    const ssize_t sent = ::send(client_.socket().native_handle(), kEstablished.data(), kEstablished.size(),
                                MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(kEstablished.size()))
        co_return true;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        co_return false;
    const std::size_t done = sent > 0 ? static_cast<std::size_t>(sent) : 0;
    auto [wec, wn] = co_await asio::async_write(client_, asio::buffer(kEstablished.substr(done)), tok);
    co_return !wec;
}

asio::awaitable<void> ConnectTunnel::waitForDial(PendingOpen& pending) {
    while (!pending.result) {
        auto [ec] = co_await pending.done.async_wait(tok);
        (void)ec;
    }
}

void ConnectTunnel::keepForPlainHttp(std::unique_ptr<Upstream> up, const asio::any_io_executor& ex) {
    auto proxy = session_.tunnelServices().upstream.proxy();
    if ((!proxy || proxy->bypasses(authority_.host)) && up->buffer.size() == 0) {
        up->key = UpstreamPool::key(ex, "http", authority_.host, authority_.port, std::nullopt);
        session_.upstream = std::move(up);
    }
}

void ConnectTunnel::keepForTls(std::unique_ptr<Upstream> up, const asio::any_io_executor& ex) {
    if (up->buffer.size() != 0)
        return;
    const auto& source = session_.tunnelServices().upstream;
    auto proxy = source.proxy();
    if (proxy && proxy->bypasses(authority_.host))
        proxy = nullptr;
    up->key = UpstreamPool::key(ex, "https", authority_.host, authority_.port,
                                proxy ? std::optional(source.generation()) : std::nullopt);
    session_.dialledAhead = std::move(up);
}

asio::awaitable<TunnelPayload> ConnectTunnel::firstBytes(Upstream& up) {
    client_.expires_never();
    for (;;) {
        const auto kind = classifyTunnelBytes(bytesOf(buf_));
        if (kind != TunnelPayload::undecided || up.buffer.size())
            co_return kind == TunnelPayload::undecided ? TunnelPayload::other : kind;
        // An origin that speaks first (SSH, mail) talks to no HTTP client: its bytes end the wait.
        auto ready = co_await (client_.socket().async_wait(tcp::socket::wait_read, tok) ||
                               up.tcp->socket().async_wait(tcp::socket::wait_read, tok));
        if (ready.index() == 1)
            co_return TunnelPayload::other;
        auto [ec, n] = co_await client_.async_read_some(buf_.prepare(16384), tok);
        buf_.commit(n);
        if (ec)
            co_return TunnelPayload::other;
    }
}

asio::awaitable<void> ConnectTunnel::servePlainHttp() {
    Tunnel tunnel{"http", authorityText_, authority_};
    co_await session_.serveHttp(client_, buf_, &tunnel);
}

asio::awaitable<void> ConnectTunnel::blindTunnel(bool alreadyAnswered, std::optional<OpenResult> ahead) {
    const auto& services = session_.tunnelServices();
    auto& rec = entry_->record();
    if (!ahead)
        ahead.emplace(co_await services.connector.open(session_.connection(), authority_.host,
                                                       authority_.port, false, true, {}));
    auto opened = std::move(*ahead);
    if (auto* failure = std::get_if<ConnectFailure>(&opened)) {
        if (session_.connection().stopped) {
            entry_->fail(0, "Proxy stopped");
            co_return;
        }
        RecordedResponse res;
        if (!alreadyAnswered)
            co_await writeError(client_, failure->status, failure->text, false, &res);
        else {
            res.statusCode = failure->status;
            res.statusText = std::string(codec::reasonPhrase(failure->status));
            res.body = std::make_shared<const std::string>(failure->text);
            res.timestamp = nowMs();
        }
        rec.response = std::move(res);
        entry_->fail(0, "");
        co_return;
    }
    auto up = std::move(std::get<0>(opened));
    if (!session_.mayReach(*up, false)) {
        RecordedResponse res;
        if (!alreadyAnswered)
            co_await writeError(client_, 403, ExchangeSession::kLoopbackRefused, false, &res);
        else
            res = RecordedResponse{403,
                                   std::string(codec::reasonPhrase(403)),
                                   "HTTP/1.1",
                                   {},
                                   std::make_shared<const std::string>(ExchangeSession::kLoopbackRefused),
                                   nowMs()};
        rec.response = std::move(res);
        entry_->fail(0, "");
        co_return;
    }
    std::optional<StreamRegistration> reg(std::in_place, session_.connection(), up->tcp->socket());
    if (!alreadyAnswered) {
        if (!co_await writeEstablished())
            co_return;
        if (co_await firstBytes(*up) == TunnelPayload::http) {
            reg.reset();
            keepForPlainHttp(std::move(up), co_await asio::this_coro::executor);
            co_await servePlainHttp();
            co_return;
        }
    }
    rec.response = RecordedResponse{
        200, "Connection Established", "HTTP/1.1", {}, std::make_shared<const std::string>(), nowMs()};
    entry_->publish();
    if (up->buffer.size()) {
        auto [e1, n1] = co_await asio::async_write(client_, up->buffer.data(), tok);
        up->buffer.consume(up->buffer.size());
    }
    if (buf_.size()) {
        auto [e2, n2] = co_await asio::async_write(*up->tcp, buf_.data(), tok);
        buf_.consume(buf_.size());
    }
    co_await relayBoth(client_, *up->tcp, true);
    entry_->fail(0, "");
}

asio::awaitable<void> ConnectTunnel::interceptTls(std::shared_ptr<PendingOpen> dialled) {
    const auto& services = session_.tunnelServices();
    // The whole first record, for the server name.
    for (;;) {
        const auto data = static_cast<const char*>(buf_.data().data());
        if (buf_.size() >= 5) {
            const std::size_t need =
                5 + (static_cast<unsigned char>(data[3]) << 8 | static_cast<unsigned char>(data[4]));
            if (buf_.size() >= need)
                break;
        }
        auto [ec, n] = co_await client_.async_read_some(buf_.prepare(16384), tok);
        buf_.commit(n);
        if (ec)
            co_return;
    }
    std::string sni =
        wire::sniFromClientHello(std::string_view(static_cast<const char*>(buf_.data().data()), buf_.size()));
    const std::string leafHost = sni.empty() ? wire::bareHost(authority_.host) : sni;
    auto ca = services.ca.get();
    // A host met before has its leaf at hand; only a new one is minted off this thread.
    auto ctx = ca ? ca->cachedServerContext(leafHost) : nullptr;
    if (!ctx && ca)
        ctx = co_await asio::co_spawn(services.blocking, mintLeaf(ca, leafHost), asio::use_awaitable);
    if (!ctx) {
        if (!dialled) {
            co_await blindTunnel(true);
            co_return;
        }
        co_await waitForDial(*dialled);
        co_await blindTunnel(true, std::move(dialled->result));
        co_return;
    }
    TlsStream tls(beast::tcp_stream(std::move(client_.socket())), *ctx);
    // The client's next request comes before its ticket is of use: the ticket rides with the first answer.
    tls.sendTicketWithFirstWrite();
    StreamRegistration reg(session_.connection(), tls.next_layer().socket());
    tls.next_layer().expires_after(limits::kTlsHandshakeTimeout);
    auto [ec, used] = co_await tls.async_handshake(ssl::stream_base::server, buf_.data(), tok);
    if (ec) {
        entry_->record().response =
            RecordedResponse{0,
                             "SSL handshake failed: " + describeClientTlsFailure(tls.native_handle(), ec),
                             "HTTP/1.1",
                             {},
                             std::make_shared<const std::string>(),
                             nowMs()};
        if (session_.connection().stopped)
            entry_->record().response->statusText = "Proxy stopped";
        entry_->fail(0, "");
        co_return;
    }
    buf_.consume(used);
    // As the session's own read buffer, kept by the thread for the next connection.
    beast::flat_buffer inner = KeptBlocks::readBuffer(limits::kReadBufferBytes);
    if (buf_.size()) {
        // Bytes past the handshake that the TLS engine did not take belong to no one we can serve.
        buf_.consume(buf_.size());
    }
    if (dialled) {
        // The connection dialled for the tunnel carries its first exchange once TLS is started on it.
        co_await waitForDial(*dialled);
        if (auto* up = std::get_if<std::unique_ptr<Upstream>>(&*dialled->result))
            keepForTls(std::move(*up), co_await asio::this_coro::executor);
        dialled.reset();
    }
    Tunnel tunnel{"https", authorityText_, authority_};
    co_await session_.serveHttp(tls, inner, &tunnel);
    KeptBlocks::keep(inner, limits::kReadBufferBytes);
    // Our closing alert, then the close at once, as servers end a connection: waiting for the client's alert
    // would hold the connection for one more wake-up. Bytes of the client's still unread would turn the close
    // into a reset that can cut off what it has not read yet; then its alert (or end) is waited for. The
    // alert's bound lies past the reactor's earliest timer, so setting it costs no system call. A last answer
    // has already sent the alert with its final bytes; after a refusal the client may still be sending a
    // whole upload, which is drained so that it reads the answer.
    tls.next_layer().expires_after(limits::kTlsHandshakeTimeout);
    boost::system::error_code sec;
    if (!tls.closeSent())
        std::tie(sec) = co_await tls.async_close_notify(tok);
    if (!sec && tls.lingersAtClose())
        co_await lingerBeforeClose(tls.next_layer().socket());
    else if (!sec && tls.peerSentMore()) {
        tls.next_layer().expires_after(std::chrono::seconds(1));
        auto [wec] = co_await tls.async_shutdown(tok);
        (void)wec;
    }
}

} // namespace ostrevo::core
