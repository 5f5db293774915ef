#include "pipeline/stages/HookStage.h"

#include "pipeline/ExchangeContext.h"
#include "pipeline/HookMessages.h"
#include "pipeline/HookThreadSource.h"
#include "pipeline/HookThreads.h"
#include "pipeline/MessageBody.h"

namespace ostrevo::core::pipeline {

namespace {

Verdict stopped(ExchangeContext& ctx) {
    ctx.dropWith(0, "Proxy stopped");
    return Verdict::Drop;
}

} // namespace

bool requestHookApplies(const ExchangeContext& ctx) {
    return !ctx.isConnect() && ctx.rules().requestHook != nullptr &&
           rules::anyScriptMayApply(ctx.rules().scripts.get(), false, ctx.target().url, ctx.method());
}

bool responseHookApplies(const ExchangeContext& ctx) {
    return !ctx.isConnect() && ctx.rules().responseHook != nullptr &&
           rules::anyScriptMayApply(ctx.rules().scripts.get(), true, ctx.target().url, ctx.method());
}

bool HookStage::active(const ExchangeContext& ctx) const {
    return requestHookApplies(ctx) || responseHookApplies(ctx);
}

bool HookStage::needsRequestBody(const ExchangeContext& ctx) const {
    return requestHookApplies(ctx) ||
           (ctx.rules().requestHook != nullptr && !ctx.isConnect() && !ctx.rules().mapRemote->empty());
}

bool HookStage::needsResponseBody(const ExchangeContext& ctx) const {
    return responseHookApplies(ctx);
}

boost::asio::awaitable<Verdict> HookStage::onRequest(ExchangeContext& ctx) {
    const auto hook = ctx.rules().requestHook;
    const std::string* whole = ctx.requestBody();
    if (!hook || !whole || !requestHookApplies(ctx))
        co_return Verdict::Continue; // a streamed body is never shown to a script
    auto& request = ctx.request();
    MessageBody body(request, *whole);
    const HookMessage sent = requestHookMessage(ctx.target().url, ctx.method(), request, body);

    auto threads = threads_.threads();
    // The hook thread may outlive this exchange: it gets its own copy of the argument.
    auto pending = threads->call([hook, json = sent.json]() { return hook(json.c_str()); });
    const HookAnswer answer = co_await std::move(pending);
    if (answer.stopped)
        co_return stopped(ctx);

    std::string url = ctx.target().url;
    std::string method(ctx.method());
    if (!applyRequestHookResult(answer.result.text(), sent, url, method, request, body))
        co_return Verdict::Continue;
    if (method != ctx.method())
        ctx.setMethod(method);
    if (body.edited())
        ctx.setRequestBody(std::make_shared<const std::string>(body.bytes()));
    if (url != ctx.target().url)
        ctx.retargetTo(url);
    ctx.markRequestChanged();
    co_return Verdict::Continue;
}

boost::asio::awaitable<Verdict> HookStage::onResponse(ExchangeContext& ctx) {
    const auto hook = ctx.rules().responseHook;
    auto* response = ctx.response();
    std::string* whole = ctx.responseBody();
    if (!hook || !response || !whole || !responseHookApplies(ctx))
        co_return Verdict::Continue;
    // The request as forwarded goes along; its body is empty when it was streamed.
    MessageBody requestBody(ctx.request(), ctx.requestBody() ? *ctx.requestBody() : std::string());
    const HookMessage sentRequest =
        requestHookMessage(ctx.target().url, ctx.method(), ctx.request(), requestBody);
    MessageBody body(*response, *whole);
    const HookMessage sent = responseHookMessage(response->result_int(), *response, body);

    auto threads = threads_.threads();
    auto pending = threads->call([hook, request = sentRequest.json, json = sent.json]() {
        return hook(request.c_str(), json.c_str());
    });
    const HookAnswer answer = co_await std::move(pending);
    if (answer.stopped)
        co_return stopped(ctx);

    StatusLine status{static_cast<int>(response->result_int()), std::string(response->reason())};
    if (!applyResponseHookResult(answer.result.text(), sent, status, *response, body))
        co_return Verdict::Continue;
    if (status.code != response->result_int()) {
        response->result(static_cast<unsigned>(status.code));
        response->reason(status.reason);
    }
    if (body.edited())
        *whole = body.bytes();
    co_return Verdict::Continue;
}

} // namespace ostrevo::core::pipeline
