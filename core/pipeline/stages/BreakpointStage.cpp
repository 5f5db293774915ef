#include "pipeline/stages/BreakpointStage.h"

#include "breakpoints/PausedExchanges.h"
#include "http/HeaderSafety.h"
#include "pipeline/ExchangeContext.h"
#include "store/Entry.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <variant>

namespace ostrevo::core::pipeline {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using namespace asio::experimental::awaitable_operators;

namespace {

asio::awaitable<Resumption> waitFor(PausedExchanges& paused, ExchangeContext& ctx, PauseRequest request) {
    if (!ctx.watchesClient())
        co_return co_await paused.pause(std::move(request));
    std::variant<Resumption, std::monostate> outcome =
        co_await (paused.pause(std::move(request)) || ctx.untilClientGone());
    if (outcome.index() == 0)
        co_return std::get<0>(std::move(outcome));
    paused.clientLeft(ctx.entrySeq);
    Resumption gone;
    gone.kind = Resumption::Kind::ClientGone;
    co_return gone;
}

template <class Fields> void replaceHeaders(Fields& fields, const HeaderMap& headers) {
    fields.clear();
    for (const auto& [name, value] : headers)
        wire::addHeaderSafely(fields, name, value);
}

// The pause ended some other way than execute: the verdict, and the entry saying why.
Verdict ended(ExchangeContext& ctx, Resumption& resumption) {
    switch (resumption.kind) {
    case Resumption::Kind::Abort:
        if (resumption.aborted)
            ctx.publishEntry() = std::move(*resumption.aborted);
        ctx.breakpointUserAbort = true;
        return Verdict::Drop;
    case Resumption::Kind::ClientGone: {
        auto& entry = ctx.publishEntry();
        if (entry.response)
            entry.response->statusText += " (client closed the connection)";
        ctx.dropWith(0, "Client closed the connection");
        return Verdict::Drop;
    }
    case Resumption::Kind::Stopped: {
        auto& entry = ctx.publishEntry();
        if (entry.response) {
            entry.response->statusCode = 0;
            entry.response->statusText = "Proxy stopped";
        }
        ctx.dropWith(0, "Proxy stopped");
        return Verdict::Drop;
    }
    case Resumption::Kind::Continue:
    case Resumption::Kind::Execute:
        break;
    }
    return Verdict::Continue;
}

} // namespace

bool BreakpointStage::active(const ExchangeContext& ctx) const {
    return !ctx.rules().breakpoints->empty() && !ctx.matches().breakpoints.empty();
}

// Decided before either body is read: a rule counts when it would hold were its body pattern present and
// its status the response's.
bool BreakpointStage::needsRequestBody(const ExchangeContext& ctx) const {
    for (const auto* rule : ctx.matches().breakpoints)
        if (rule->onRequest && !rule->status)
            return true;
    return false;
}

bool BreakpointStage::needsResponseBody(const ExchangeContext& ctx) const {
    for (const auto* rule : ctx.matches().breakpoints)
        if (rule->onResponse)
            return true;
    return false;
}

boost::asio::awaitable<Verdict> BreakpointStage::onRequest(ExchangeContext& ctx) {
    const std::string* body = ctx.requestBody();
    if (!body || !ctx.publishEntry || !rules::requestBreakpoint(ctx.matches().breakpoints, *body))
        co_return Verdict::Continue;
    PauseRequest request;
    request.responseStage = false;
    request.entry = ctx.publishEntry();
    Resumption resumption = co_await waitFor(paused_, ctx, std::move(request));
    if (resumption.kind != Resumption::Kind::Execute || !resumption.request)
        co_return ended(ctx, resumption);

    // The request exactly as executed: its url decides where it goes, its body its length.
    auto& executed = *resumption.request;
    auto& message = ctx.request();
    if (wire::isMethodToken(executed.method))
        ctx.setMethod(executed.method);
    replaceHeaders(message, executed.headers);
    message.erase(http::field::transfer_encoding);
    message.set(http::field::content_length, std::to_string(executed.body.size()));
    ctx.setRequestBody(std::make_shared<const std::string>(std::move(executed.body)));
    if (executed.url != ctx.target().url)
        ctx.retargetTo(executed.url);
    ctx.markRequestChanged();
    co_return Verdict::Continue;
}

boost::asio::awaitable<Verdict> BreakpointStage::onResponse(ExchangeContext& ctx) {
    auto* response = ctx.response();
    std::string* body = ctx.responseBody();
    const std::string* requestBody = ctx.requestBody();
    if (!response || !body || !ctx.publishEntry ||
        !rules::responseBreakpoint(ctx.matches().breakpoints, requestBody ? *requestBody : std::string_view(),
                                   response->result_int()))
        co_return Verdict::Continue;
    PauseRequest request;
    request.responseStage = true;
    request.entry = ctx.publishEntry();
    Resumption resumption = co_await waitFor(paused_, ctx, std::move(request));
    if (resumption.kind != Resumption::Kind::Execute || !resumption.response)
        co_return ended(ctx, resumption);

    auto& executed = *resumption.response;
    response->result(static_cast<unsigned>(executed.statusCode));
    response->reason(executed.statusText);
    replaceHeaders(*response, executed.headers);
    // Framing is the engine's: the body goes out as given, with its length, or not at all.
    response->erase(http::field::transfer_encoding);
    response->erase(http::field::content_length);
    if (executed.statusCode == 204 || executed.statusCode == 304)
        body->clear();
    else
        *body = std::move(executed.body);
    if (!body->empty() || (executed.statusCode != 204 && executed.statusCode != 304))
        response->set(http::field::content_length, std::to_string(body->size()));
    co_return Verdict::Continue;
}

} // namespace ostrevo::core::pipeline
