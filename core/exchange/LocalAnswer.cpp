#include "exchange/LocalAnswer.h"

#include "base/Limits.h"
#include "exchange/EntryRecorder.h"
#include "exchange/ExchangeServices.h"
#include "exchange/ExchangeSession.h"
#include "exchange/MessageIo.h"
#include "http/Wire.h"
#include "pipeline/ExchangeContext.h"
#include "pipeline/Pipeline.h"

#include <boost/asio.hpp>
#include <boost/beast/http.hpp>

namespace ostrevo::core {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using error_code = boost::system::error_code;
using pipeline::Verdict;

namespace {

// Writes the context's local answer. A request body still unread must not be taken for the next
// request: it is read and dropped within the buffering limit, else the connection closes.
template <class Stream>
asio::awaitable<bool> deliverLocal(ExchangeSession& session, Stream& client, beast::flat_buffer& buf,
                                   RequestParser& parser, pipeline::ExchangeContext& ctx) {
    auto& req = parser.get();
    bool keep = req.keep_alive() && !ctx.isConnect();
    if (!parser.is_done()) {
        // A client still waiting for "100 Continue" may or may not send its body now.
        if (req.count(http::field::expect)) {
            keep = false;
        } else {
            std::string discarded;
            ScratchBuffer scratch(16 * 1024);
            auto ec = co_await readBody(client, buf, parser, discarded, limits::kBufferedBodyBytes, scratch);
            if (ec || !parser.is_done())
                keep = false;
        }
    }
    auto& answer = ctx.answerMessage();
    answer.version(11);
    answer.set(http::field::content_length, std::to_string(ctx.answerBody().size()));
    if (req.version() == 10)
        answer.set(http::field::connection, keep ? "keep-alive" : "close");
    else if (!keep)
        answer.set(http::field::connection, "close");
    const bool headOnly = req.method() == http::verb::head;
    if (co_await writeWhole(client, answer, ctx.answerBody(), headOnly, session.headScratch(), !keep))
        co_return false;
    co_return keep;
}

// A reset, not a clean close: what a network error looks like to the client.
template <class Stream> void resetClient(Stream& client) {
    error_code ec;
    auto& sock = lowest(client).socket();
    sock.set_option(asio::socket_base::linger(true, 0), ec);
    sock.close(ec);
}

} // namespace

template <class Stream>
asio::awaitable<bool> endEarly(ExchangeSession& session, Stream& client, beast::flat_buffer& buf,
                               RequestParser& parser, pipeline::ExchangeContext& ctx, EntryRecorder& entry,
                               Verdict verdict, bool responded) {
    auto& rec = entry.record();
    auto& pipeline = session.services().pipeline;
    if (verdict == Verdict::Answer && !responded && pipeline.respondsTo(ctx)) {
        verdict = co_await pipeline.respond(ctx);
        if (verdict == Verdict::Continue)
            verdict = Verdict::Answer;
    }
    rec.breakpointUserAbort = ctx.breakpointUserAbort;
    switch (verdict) {
    case Verdict::Continue:
    case Verdict::Drop:
        entry.fail(ctx.dropStatus(), ctx.dropText());
        co_return false;
    case Verdict::Reset:
        resetClient(client);
        if (entry.published())
            entry.fail(ctx.dropStatus(), ctx.dropText());
        co_return false;
    case Verdict::Refuse:
        co_return co_await deliverLocal(session, client, buf, parser, ctx);
    case Verdict::Answer:
        break;
    }
    auto& answer = ctx.answerMessage();
    rec.response = RecordedResponse{static_cast<int>(answer.result_int()),
                                    std::string(answer.reason()),
                                    "HTTP/1.1",
                                    wire::joinedHeaders(answer),
                                    std::make_shared<const std::string>(ctx.answerBody()),
                                    nowMs()};
    rec.mapLocal = ctx.mapLocal;
    const bool keep = co_await deliverLocal(session, client, buf, parser, ctx);
    entry.finish();
    co_return keep;
}

template asio::awaitable<bool> endEarly(ExchangeSession&, TcpStream&, beast::flat_buffer&, RequestParser&,
                                        pipeline::ExchangeContext&, EntryRecorder&, Verdict, bool);
template asio::awaitable<bool> endEarly(ExchangeSession&, TlsStream&, beast::flat_buffer&, RequestParser&,
                                        pipeline::ExchangeContext&, EntryRecorder&, Verdict, bool);

} // namespace ostrevo::core
