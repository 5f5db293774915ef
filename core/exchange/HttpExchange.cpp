#include "exchange/HttpExchange.h"

#include "base/Limits.h"
#include "base/Log.h"
#include "base/PeekWaiting.h"
#include "exchange/ClientWatch.h"
#include "exchange/ExchangeServices.h"
#include "exchange/ExchangeSession.h"
#include "exchange/LocalAnswer.h"
#include "exchange/MessageIo.h"
#include "exchange/ResponseFraming.h"
#include "http/Wire.h"
#include "net/ClientConnection.h"
#include "pipeline/Pipeline.h"
#include "relay/BodyRelay.h"
#include "rulematch/Text.h"
#include "rules/CompiledRules.h"
#include "upstream/Upstream.h"
#include "upstream/UpstreamConnector.h"
#include "upstream/UpstreamPool.h"
#include "upstream/UpstreamSource.h"
#include "ws/FrameStore.h"
#include "ws/WebSocketRelay.h"

#include <boost/asio.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>

#include <variant>

namespace ostrevo::core {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using error_code = boost::system::error_code;
using pipeline::Verdict;
using Target = pipeline::ExchangeTarget;

namespace {

constexpr auto tok = asio::as_tuple(asio::use_awaitable);

template <class Up> Up& streamOf(Upstream& up) {
    if constexpr (std::is_same_v<Up, TlsStream>)
        return *up.tls;
    else
        return *up.tcp;
}

bool hasNoBody(bool headRequest, int status) {
    return headRequest || status == 204 || status == 304 || (status >= 100 && status < 200);
}

} // namespace

template <class Stream>
HttpExchange<Stream>::HttpExchange(ExchangeSession& session, Stream& client, beast::flat_buffer& buf,
                                   RequestParser& parser, const wire::HeadFields& head, Target&& asked,
                                   std::chrono::steady_clock::time_point started, std::uint64_t receivedAt)
    : session_(session), client_(client), buf_(buf), parser_(parser), pipeline_(session.services().pipeline),
      upstream_(session.services().upstream), pool_(session.services().pool),
      connector_(session.services().connector), frames_(session.services().frames), entry_(session, started),
      clientSide_(session.connection(), &lowest(client).socket()),
      ctx_(session.services().rules.current(), clientSide_, std::move(asked), parser.get(), false) {
    auto& req = parser_.get();
    const Target& target = ctx_.target();
    rec_.host = target.host;
    rec_.scheme = target.scheme;
    rec_.request.method.assign(req.method_string());
    rec_.request.url = target.url;
    rec_.request.path = target.originForm;
    rec_.request.version = wire::versionText(req.version());
    wire::joinHeadersInto(rec_.request.headers, req);
    rec_.request.timestamp = receivedAt;
    // head is one walk over the fields, made by the session for its own checks: a lookup by name each would
    // be a search of the field set.
    continueExpected_ = text::equalsIgnoringCase(text::trimSpaceAndTab(head.expect), "100-continue");
    clientKeepAlive_ = wire::keepsAlive(head, req.version());
    clientHttp10_ = req.version() == 10;
    headRequest_ = req.method() == http::verb::head;
    websocket_ = text::hasToken(head.upgrade, "websocket") && head.connection &&
                 text::hasToken(head.connection->value(), "upgrade");
    ctx_.entrySeq = rec_.seq;
    ctx_.receivedAt = receivedAt;
    ctx_.publishEntry = [this]() -> EntryRecord& {
        entry_.syncWith(ctx_);
        entry_.publish();
        return rec_;
    };
}

template <class Stream> HttpExchange<Stream>::~HttpExchange() = default;

template <class Stream> asio::awaitable<bool> HttpExchange<Stream>::run() {
    auto& pipeline = pipeline_;
    // Packet loss and block rules, before the entry exists.
    if (const auto verdict = co_await pipeline.admit(ctx_); verdict != Verdict::Continue)
        co_return co_await endEarly(verdict);
    needs_ = pipeline.bodyNeeds(ctx_);
    // Asked apart first: most requests expect no 100 and have no body to wait for, and each step that is a
    // coroutine costs a frame and a resumption.
    if (continueExpected_ && !co_await answerContinue())
        co_return false;
    if (!requestBodySettled() && !co_await readRequestBody())
        co_return false;
    entry_.publish();
    ctx_.setRequestBody(wholeBody_);

    // The stages that answer, retarget, edit or pause, up to the latency.
    if (const auto verdict = co_await pipeline.request(ctx_); verdict != Verdict::Continue)
        co_return co_await endEarly(verdict);
    recordRequestAsForwarded();
    if (ctx_.retargeted() && session_.services().isSelf(ctx_.target()))
        co_return co_await refuseLoop();

    prepareOutgoing();
    if (ctx_.target().scheme == "https")
        co_return co_await forward<TlsStream>();
    co_return co_await forward<TcpStream>();
}

template <class Stream> asio::awaitable<void> HttpExchange<Stream>::refuse(std::string_view text) {
    co_await answerError(400, wire::errorBody(text), false);
}

template <class Stream> asio::awaitable<bool> HttpExchange<Stream>::answerContinue() {
    parser_.get().erase(http::field::expect);
    static constexpr std::string_view cont = "HTTP/1.1 100 Continue\r\n\r\n";
    auto [ec, n] = co_await asio::async_write(client_, asio::buffer(cont), tok);
    co_return !ec;
}

// Read whole when a stage needs it (up to the buffering limit) or when it is already here, else relayed as
// it arrives once the upstream connection is open. True when nothing is left to read now (readRequestBody
// reads it otherwise).
template <class Stream> bool HttpExchange<Stream>::requestBodySettled() {
    auto& req = parser_.get();
    // The parser's own flags: asking the head searches its fields.
    hadBody_ = parser_.content_length().has_value() || parser_.chunked();
    requestChunked_ = parser_.chunked();
    if (!parser_.is_done() && (needsWholeBody(needs_, MessageSide::request, req[http::field::content_type]) ||
                               lengthAlreadyBuffered(parser_, buf_)))
        return false;
    settleRequestBody();
    return true;
}

template <class Stream> void HttpExchange<Stream>::settleRequestBody() {
    requestBuffered_ = parser_.is_done();
    if (requestBuffered_) {
        // Most requests have no body: they share one empty body per thread.
        static thread_local const Body noBody = std::make_shared<const std::string>();
        wholeBody_ = body_.empty() ? noBody : std::make_shared<const std::string>(std::move(body_));
        rec_.request.body = wholeBody_;
    }
}

template <class Stream> asio::awaitable<bool> HttpExchange<Stream>::readRequestBody() {
    auto& req = parser_.get();
    std::optional<HeaderFields> requestHead; // trailers must not join the header section
    if (requestChunked_)
        requestHead.emplace(static_cast<const HeaderFields&>(req));
    const auto ec =
        lengthAlreadyBuffered(parser_, buf_)
            ? takeBufferedBody(parser_, buf_, body_)
            : co_await readBody(client_, buf_, parser_, body_, limits::kBufferedBodyBytes, session_.scratch);
    if (ec) {
        if (isMalformed(ec)) {
            const auto& peer = session_.peer();
            log::rateLimited("Proxy", peer + "|malformed",
                             "malformed request body from " + peer + ": " + ec.message());
            co_await writeError(client_, 400, wire::errorBody("malformed request body: " + ec.message()),
                                false, nullptr);
            co_return false;
        }
        rec_.request.body = std::make_shared<const std::string>(std::move(body_));
        entry_.fail(0, "Client closed the connection");
        co_return false;
    }
    if (requestChunked_ && parser_.is_done())
        static_cast<HeaderFields&>(req) = *requestHead;
    settleRequestBody();
    co_return true;
}

// The entry shows the request as it goes out, body included when a stage replaced it.
template <class Stream> void HttpExchange<Stream>::recordRequestAsForwarded() {
    if (!ctx_.requestChanged())
        return;
    auto& req = parser_.get();
    const Target& target = ctx_.target();
    if (requestBuffered_ && ctx_.sharedRequestBody() != wholeBody_)
        rec_.request.body = wholeBody_ = ctx_.sharedRequestBody();
    rec_.request.url = target.url;
    rec_.request.path = target.originForm;
    rec_.request.method = std::string(req.method_string());
    rec_.request.headers = wire::joinedHeaders(req);
    entry_.publish();
}

template <class Stream> asio::awaitable<bool> HttpExchange<Stream>::refuseLoop() {
    co_await answerError(400, wire::errorBody("this request is addressed to the proxy itself"), false);
    co_return false;
}

template <class Stream> void HttpExchange<Stream>::prepareOutgoing() {
    auto& req = parser_.get();
    const Target& target = ctx_.target();
    wire::stripHopByHop(req, websocket_, true);
    if (websocket_) {
        req.set(http::field::connection, "Upgrade");
        req.erase(http::field::sec_websocket_extensions);
    }
    wire::reduceAcceptEncoding(req);
    req.version(11);
    // An absolute-form target names the server; a request without Host (HTTP/1.0) gets one.
    const HeaderFields::value_type* host = nullptr;
    std::size_t hosts = 0;
    for (const auto& field : req)
        if (field.name() == http::field::host) {
            host = &field;
            ++hosts;
        }
    if (target.absoluteForm || hosts == 0) {
        thread_local std::string authority;
        authority.clear();
        target.appendAuthority(authority, target.host, target.port);
        // A browser's Host already says the same: kept where it is, as setting it again would search the
        // field set twice and allocate.
        if (hosts != 1 || host->value() != authority)
            req.set(http::field::host, authority);
    }
    if (requestBuffered_)
        sendWholeFraming(*wholeBody_);
}

template <class Stream> void HttpExchange<Stream>::sendWholeFraming(const std::string& bytes) {
    auto& req = parser_.get();
    if (hadBody_ || !bytes.empty()) {
        req.erase(http::field::transfer_encoding);
        req.set(http::field::content_length, std::to_string(bytes.size()));
    }
}

template <class Stream> template <class Up> asio::awaitable<bool> HttpExchange<Stream>::forward() {
    if (auto ended = co_await sendRequest<Up>())
        co_return *ended;
    std::optional<StreamRegistration> reg(std::in_place, session_.connection(), up_->socket());
    if (rp_->get().result_int() == 101 && websocket_)
        co_return co_await relayUpgrade<Up>();
    co_return co_await deliverResponse<Up>(reg);
}

// The steps of the usual exchange keep their coroutine frames small (each is allocated per exchange, and
// small ones are recycled per thread); what only failures and unbuffered bodies need lives in the others.
template <class Stream>
template <class Up>
asio::awaitable<std::optional<bool>> HttpExchange<Stream>::sendRequest() {
    auto& conn = session_.connection();
    auto& req = parser_.get();
    const Target& target = ctx_.target();
    const bool idempotent = req.method() == http::verb::get || req.method() == http::verb::head ||
                            req.method() == http::verb::options || req.method() == http::verb::put ||
                            req.method() == http::verb::delete_ || req.method() == http::verb::trace;
    auto proxy = upstream_.proxy();
    if (proxy && proxy->bypasses(target.dialHost))
        proxy = nullptr;
    const std::string& key = session_.upstreamKey();
    // The connection's executor is the one this runs on: no copy of it awaited.
    UpstreamPool::key(session_.upstreamKey(), conn.executor, target.scheme,
                      target.dialHost, target.dialPort,
                      proxy ? std::optional(upstream_.generation()) : std::nullopt);

    bool reused = false;
    // Whether the request can go again as it was: its whole body is held and none of it came from the
    // client while it was being sent.
    const bool heldBeforeSending = requestBuffered_;
    error_code headError;
    bool clientLeft = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 0) {
            if (session_.upstream && session_.upstream->key == key) {
                up_ = std::move(session_.upstream);
                if (!UpstreamPool::stillOpen(*up_))
                    up_.reset();
            } else if (session_.upstream) {
                pool_.give(std::move(session_.upstream));
            }
            if (!up_)
                up_ = pool_.take(key);
            // A request that cannot go again asks the kernel rather than the reactor, which may not have
            // looked at a close that has already come.
            if (up_ && !heldBeforeSending && !UpstreamPool::stillOpen(*up_, false))
                up_.reset();
        }
        reused = up_ != nullptr;
        if (!up_) {
            if (auto ended = co_await openUpstream(key))
                co_return *ended;
        }
        if (!session_.mayReach(*up_, ctx_.retargeted())) {
            pool_.give(std::move(up_));
            const bool keep = clientKeepAlive_ && requestBuffered_;
            co_return !co_await answerError(403, std::string(ExchangeSession::kLoopbackRefused), keep) &&
                keep;
        }
        StreamRegistration reg(conn, up_->socket());
        auto& upStream = streamOf<Up>(*up_);

        // A request held whole goes out with the origin form written into its head as it is built; one
        // whose head Beast's serializer writes has it set.
        std::string_view sentTarget;
        if (up_->absoluteForm) {
            req.target("http://" + target.dialAuthority() + target.originForm);
            if (!up_->proxyAuthorization.empty())
                req.set(http::field::proxy_authorization, up_->proxyAuthorization);
        } else if (requestBuffered_) {
            sentTarget = target.originForm;
        } else {
            req.target(target.originForm);
        }

        error_code wec;
        if (requestBuffered_) {
            // Taken whole by the socket at once, as nearly always: no coroutine for the write.
            std::size_t sent = 0;
            if (!writeWholeNow(upStream, req, *wholeBody_, false, session_.headScratch(), false, wec, sent,
                               sentTarget))
                wec = co_await writeWholeRest(upStream, req, *wholeBody_, false, session_.headScratch(),
                                              false, false, sent, sentTarget);
        } else {
            auto relayed = co_await relayRequestBody(upStream);
            if (!relayed)
                co_return false;
            wec = *relayed;
        }

        freshResponseParser(rp_, headRequest_);
        bool interim = false;
        if (!wec) {
            up_->expiresAfter(limits::kUpstreamResponseTimeout);
            ClientWatch watch(lowest(client_).socket(), *up_);
            headError = co_await readResponseHead(upStream, *up_, rp_, headRequest_, &interim);
            if (watch.left()) {
                clientLeft = true;
                headError = asio::error::connection_aborted;
            }
        } else {
            headError = wec;
        }
        if (!headError)
            break;
        // A kept connection the origin closed as the request went out: once more on a fresh one.
        const bool again = attempt == 0 && reused && !conn.stopped && !clientLeft &&
                           mayResend(headError, interim, heldBeforeSending, idempotent);
        up_.reset();
        if (!again)
            break;
    }
    if (!headError)
        co_return std::nullopt;
    co_return co_await answerNoResponse(headError, clientLeft);
}

// Browsers resend a request that failed on a kept-alive connection before any answer came: the origin closed
// it meanwhile and never saw the request. A request held whole before it went out may go again whatever its
// method; one whose body was read from the client as it was sent only when it is idempotent and its body was
// kept, or when nothing of the body was read yet.
template <class Stream>
bool HttpExchange<Stream>::mayResend(const error_code& error, bool interim, bool heldBeforeSending,
                                     bool idempotent) const {
    if (error == beast::error::timeout || interim || rp_->got_some() || up_->buffer.size() != 0)
        return false;
    // After a failed write, an early answer may be waiting unread.
    if (!up_->tls && peekWaiting(up_->socket().native_handle()).byte())
        return false;
    if (heldBeforeSending)
        return true;
    return requestBuffered_ ? idempotent : !bodyConsumed_;
}

// A fresh connection for key into up_; a value when the exchange ended there instead.
template <class Stream>
asio::awaitable<std::optional<bool>> HttpExchange<Stream>::openUpstream(const std::string& key) {
    auto& conn = session_.connection();
    const Target& target = ctx_.target();
    auto ahead = std::move(session_.dialledAhead);
    if (ahead && ahead->key != key)
        ahead.reset();
    OpenResult opened;
    if (ahead)
        opened = co_await connector_.secure(conn, std::move(ahead), target.dialHost);
    else
        opened = co_await connector_.open(conn, target.dialHost, target.dialPort, target.scheme == "https",
                                          false, key);
    if (auto* failure = std::get_if<ConnectFailure>(&opened)) {
        if (conn.stopped) {
            entry_.fail(0, "Proxy stopped");
            co_return false;
        }
        const bool keep = clientKeepAlive_ && requestBuffered_;
        co_return !co_await answerError(failure->status, failure->text, keep, failure->reason) && keep;
    }
    up_ = std::move(std::get<0>(opened));
    co_return std::nullopt;
}

// A body not read whole goes on as it arrives; the write's error, or none when the exchange ended there.
template <class Stream>
template <class Up>
asio::awaitable<std::optional<error_code>> HttpExchange<Stream>::relayRequestBody(Up& upStream) {
    auto& req = parser_.get();
    const Framing framing = requestChunked_ ? Framing::chunked : Framing::length;
    std::optional<HeaderFields> sentHead;
    if (requestChunked_)
        sentHead.emplace(static_cast<const HeaderFields&>(req));
    const HeaderFields* head = sentHead ? &*sentHead : nullptr;
    RelayResult result =
        co_await relayBody(client_, buf_, parser_, upStream, framing, body_, session_.scratch, head);
    if (sentHead)
        static_cast<HeaderFields&>(req) = *sentHead;
    bodyConsumed_ = result.bodyBytes != 0;
    if (result.bodyBytes > body_.size())
        rec_.request.cutBodySize = result.bodyBytes;
    if (result.readError) {
        rec_.request.body = std::make_shared<const std::string>(std::move(body_));
        if (isMalformed(result.readError)) {
            // The origin has half a request: that connection is spoilt.
            up_.reset();
            co_await answerError(
                400, wire::errorBody("malformed request body: " + result.readError.message()), false);
            co_return std::nullopt;
        }
        entry_.fail(0, "Client closed the connection");
        co_return std::nullopt;
    }
    if (!result.writeError && body_.size() < limits::kCapturedBodyBytes) {
        // Whole and within the capture: it can be sent again should this connection fail.
        requestBuffered_ = true;
        wholeBody_ = std::make_shared<const std::string>(std::move(body_));
        rec_.request.body = wholeBody_;
        sendWholeFraming(*wholeBody_);
    } else {
        body_.shrink_to_fit();
        rec_.request.body = std::make_shared<const std::string>(std::move(body_));
    }
    co_return result.writeError;
}

// No response head came: the client is told why (unless it left, or the proxy stopped). Always false.
template <class Stream>
asio::awaitable<bool> HttpExchange<Stream>::answerNoResponse(error_code headError, bool clientLeft) {
    const Target& target = ctx_.target();
    if (session_.connection().stopped) {
        entry_.fail(0, "Proxy stopped");
        co_return false;
    }
    if (clientLeft) {
        entry_.fail(0, "Client closed the connection");
        co_return false;
    }
    int status = 502;
    std::string text = wire::errorBody("invalid response from " + target.host + ": " + headError.message());
    if (headError == beast::error::timeout) {
        status = 504;
        text = wire::errorBody(target.host + " did not answer in time");
    } else if (headError == http::error::header_limit) {
        text = wire::errorBody("response head from " + target.host + " exceeds 65536 bytes");
    }
    co_await answerError(status, std::move(text), false);
    co_return false;
}

// Answers the client with the engine's own error, which the entry shows as its response; the write's error.
template <class Stream>
asio::awaitable<error_code> HttpExchange<Stream>::answerError(int status, std::string text, bool keepAlive,
                                                              std::string reason) {
    RecordedResponse res;
    auto wec = co_await writeError(client_, status, text, keepAlive, &res, reason);
    rec_.response = std::move(res);
    entry_.fail(0, "");
    co_return wec;
}

template <class Stream> RecordedResponse HttpExchange<Stream>::recordedHead() {
    const auto& res = rp_->get();
    RecordedResponse recorded = entry_.blankResponse(true);
    recorded.statusCode = res.result_int();
    recorded.statusText.assign(res.reason());
    wire::joinHeadersInto(recorded.headers, res);
    recorded.timestamp = nowMs();
    return recorded;
}

// WebSocket: hand over the 101 and relay both ways.
template <class Stream> template <class Up> asio::awaitable<bool> HttpExchange<Stream>::relayUpgrade() {
    auto& res = rp_->get();
    RecordedResponse recorded = recordedHead();
    wire::stripHopByHop(res, true);
    res.set(http::field::connection, "Upgrade");
    HttpSerializer<false, http::buffer_body> sr{res};
    auto [wec, wn] = co_await http::async_write_header(client_, sr, tok);
    recorded.body = std::make_shared<const std::string>();
    rec_.response = std::move(recorded);
    rec_.isWebSocket = true;
    auto frames = frames_.open(rec_.seq);
    entry_.publish();
    if (!wec) {
        constexpr bool half = std::is_same_v<Stream, TcpStream> && std::is_same_v<Up, TcpStream>;
        co_await ws::relayFrames(client_, streamOf<Up>(*up_), buf_, up_->buffer, half, frames,
                                 [&] { entry_.fail(0, ""); });
    } else {
        frames->markClosed(nowMs());
        entry_.fail(0, "");
    }
    co_return false;
}

template <class Stream>
template <class Up>
asio::awaitable<bool> HttpExchange<Stream>::deliverResponse(std::optional<StreamRegistration>& reg) {
    auto& rp = *rp_;
    auto& res = rp.get();
    const Target& target = ctx_.target();
    const int status = res.result_int();
    const auto head = wire::headFields(res);
    const bool upstreamKeepAlive = wire::keepsAlive(head, res.version());
    RecordedResponse recorded = recordedHead();

    bool noBody = hasNoBody(headRequest_, status);
    const bool responseChunked = res.chunked();
    std::unique_ptr<HeaderFields> responseHead;
    if (responseChunked)
        responseHead = std::make_unique<HeaderFields>(static_cast<const HeaderFields&>(res));
    std::string responseBody;
    error_code readError;
    bool clientLeft = false;
    // An HTTP/1.0 client cannot read chunks: a chunked body is read whole so that the client gets a
    // length and can keep its connection, unless it is a stream by nature.
    const auto contentType = head.contentType;
    // The request went out as the stages left it: whether a script may act on the response is known now.
    needs_.responseHook = pipeline_.hookNeedsResponseBody(ctx_);
    if (!rp.is_done() && lengthAlreadyBuffered(rp, up_->buffer)) {
        // All here already: nothing to wait for, so no watch on the client either.
        readError = takeBufferedBody(rp, up_->buffer, responseBody);
    } else if (!rp.is_done() && (needsWholeBody(needs_, MessageSide::response, contentType) ||
                                 (clientHttp10_ && responseChunked && !isStreamType(contentType)))) {
        clientLeft = co_await readWholeResponseBody<Up>(responseBody, readError);
    }
    if (clientLeft || (readError && session_.connection().stopped)) {
        recorded.body = std::make_shared<const std::string>(std::move(responseBody));
        rec_.response = std::move(recorded);
        co_return entry_.abort();
    }
    if (readError) {
        co_await answerError(
            502, wire::errorBody("response from " + target.host + " ended early: " + readError.message()),
            false);
        co_return false;
    }

    const bool buffered = rp.is_done();
    if (buffered && responseChunked)
        static_cast<HeaderFields&>(res) = *responseHead;
    const bool eofDelimited = !noBody && !head.contentLength && !responseChunked;
    if (pipeline_.respondsTo(ctx_)) {
        if (buffered) {
            // The origin has said all it will: its connection is kept for the next request, or closed,
            // before a stage may wait.
            reg.reset();
            if (upstreamKeepAlive && !eofDelimited)
                session_.upstream = std::move(up_);
            else
                up_.reset();
        }
        ctx_.setResponse(&res, buffered ? &responseBody : nullptr);
        if (const auto verdict = co_await pipeline_.respond(ctx_); verdict != Verdict::Continue) {
            if (up_) {
                error_code ignored;
                up_->socket().close(ignored);
            }
            co_return co_await endEarly(verdict, true);
        }
        // A stage may have changed the status, and with it whether a body may follow.
        noBody = hasNoBody(headRequest_, res.result_int());
        // The entry shows the response as delivered.
        recorded.statusCode = res.result_int();
        recorded.statusText.assign(res.reason());
        wire::joinHeadersInto(recorded.headers, res);
    }
    wire::stripHopByHop(res, false);
    const auto [framing, keepClient] =
        frameForClient(res, {buffered, eofDelimited, responseChunked}, {clientHttp10_, clientKeepAlive_});

    error_code deliverError;
    bool upstreamDone = buffered;
    if (buffered) {
        // Sent with the body's length in place of the origin's framing (written with the head rather than
        // set on it, which would search the field set twice and allocate).
        auto shared = std::make_shared<const std::string>(std::move(responseBody));
        recorded.body = shared;
        rec_.response = std::move(recorded);
        error_code wec;
        std::size_t sent = 0;
        if (!writeWholeNow(client_, res, *shared, noBody, session_.headScratch(), !noBody, wec, sent))
            wec = co_await writeWholeRest(client_, res, *shared, noBody, session_.headScratch(), !keepClient,
                                          !noBody, sent);
        if (wec)
            co_return entry_.abort();
    } else {
        rec_.response = std::move(recorded);
        entry_.publish();
        // Trailers are what the body adds to the head as sent.
        if (framing == Framing::chunked)
            responseHead = std::make_unique<HeaderFields>(static_cast<const HeaderFields&>(res));
        const HeaderFields* head = framing == Framing::chunked ? responseHead.get() : nullptr;
        const auto relayed = co_await relayResponseBody<Up>(framing, head, responseBody, !keepClient);
        if (!relayed)
            co_return entry_.abort();
        deliverError = *relayed;
        upstreamDone = !deliverError;
    }
    entry_.finish();

    if (up_ && !deliverError && upstreamKeepAlive && !eofDelimited && upstreamDone)
        session_.upstream = std::move(up_);
    co_return !deliverError && keepClient;
}

// Reads the response body whole while watching the client; true when the client left meanwhile.
template <class Stream>
template <class Up>
asio::awaitable<bool> HttpExchange<Stream>::readWholeResponseBody(std::string& body, error_code& readError) {
    ClientWatch watch(lowest(client_).socket(), *up_);
    readError = co_await readBody(streamOf<Up>(*up_), up_->buffer, *rp_, body, limits::kBufferedBodyBytes,
                                  session_.scratch);
    co_return watch.left();
}

// Relays the response body as it arrives, keeping the capture in the entry; the origin's read error (the
// client is then cut off), or none when the client went or the proxy stopped.
template <class Stream>
template <class Up>
asio::awaitable<std::optional<error_code>>
HttpExchange<Stream>::relayResponseBody(Framing framing, const HeaderFields* head, std::string& body,
                                        bool endsConnection) {
    RelayResult result;
    bool clientGone = false;
    // A body that keeps arriving (events, a long download) shows in its entry as it grows; the entry is
    // complete (its duration set) only once the body is.
    const RelayProgress progress{
        std::chrono::milliseconds(500), isStreamType((*rp_).get()[http::field::content_type]),
        [this](const char* captured, std::size_t size) {
            rec_.response->body = std::make_shared<const std::string>(captured, size);
            rec_.receiving = true;
            entry_.publish();
        }};
    {
        ClientWatch watch(lowest(client_).socket(), *up_);
        result = co_await relayBody(streamOf<Up>(*up_), up_->buffer, *rp_, client_, framing, body,
                                    session_.scratch, head, &progress, endsConnection);
        clientGone = watch.left();
    }
    if (body.size() > limits::kCapturedBodyBytes)
        body.resize(limits::kCapturedBodyBytes);
    body.shrink_to_fit();
    if (result.bodyBytes > body.size())
        rec_.response->cutBodySize = result.bodyBytes;
    rec_.response->body = std::make_shared<const std::string>(std::move(body));
    if (clientGone || result.writeError || (result.readError && session_.connection().stopped))
        co_return std::nullopt;
    if (result.readError) {
        // The head is already out; all that is left is to cut the client off.
        rec_.response->statusText += " (response ended early: " + result.readError.message() + ")";
    }
    co_return result.readError;
}

template <class Stream>
asio::awaitable<bool> HttpExchange<Stream>::endEarly(Verdict verdict, bool responded) {
    co_return co_await core::endEarly(session_, client_, buf_, parser_, ctx_, entry_, verdict, responded);
}

template class HttpExchange<TcpStream>;
template class HttpExchange<TlsStream>;

} // namespace ostrevo::core
