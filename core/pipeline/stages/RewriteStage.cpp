#include "pipeline/stages/RewriteStage.h"

#include "pipeline/ExchangeContext.h"
#include "pipeline/MessageBody.h"
#include "pipeline/RewriteEdits.h"

#include <optional>

namespace ostrevo::core::pipeline {

// A rule list that matches nothing here leaves the exchange on its direct path.
bool RewriteStage::active(const ExchangeContext& ctx) const {
    return !ctx.rules().rewrite->empty() && !ctx.matches().rewrite.empty();
}

bool RewriteStage::needsRequestBody(const ExchangeContext& ctx) const {
    return rewritesBody(ctx.matches().rewrite, MessageSide::request);
}

bool RewriteStage::needsResponseBody(const ExchangeContext& ctx) const {
    return rewritesBody(ctx.matches().rewrite, MessageSide::response);
}

boost::asio::awaitable<Verdict> RewriteStage::onRequest(ExchangeContext& ctx) {
    auto& request = ctx.request();
    const std::string* whole = ctx.requestBody();
    // Only a rule that edits the body is worth a copy of it.
    const auto& matching = ctx.matches().rewrite;
    if (matching.empty())
        co_return Verdict::Continue;
    std::optional<MessageBody> body;
    if (whole && rewritesBody(matching, MessageSide::request))
        body.emplace(request, *whole);
    for (const auto* rule : matching)
        applyRequestEdits(*rule, request, body ? &*body : nullptr);
    if (body && body->edited())
        ctx.setRequestBody(std::make_shared<const std::string>(body->bytes()));
    ctx.markRequestChanged();
    co_return Verdict::Continue;
}

boost::asio::awaitable<Verdict> RewriteStage::onResponse(ExchangeContext& ctx) {
    auto* response = ctx.response();
    if (!response)
        co_return Verdict::Continue;
    const auto& matching = ctx.matches().rewrite;
    if (matching.empty())
        co_return Verdict::Continue;
    std::string* whole = ctx.responseBody();
    std::optional<MessageBody> body;
    if (whole && rewritesBody(matching, MessageSide::response))
        body.emplace(*response, std::move(*whole));
    StatusLine status{static_cast<int>(response->result_int()), std::string(response->reason())};
    bool statusSet = false;
    for (const auto* rule : matching) {
        statusSet = statusSet || rule->status.has_value();
        applyResponseEdits(*rule, status, *response, body ? &*body : nullptr);
    }
    if (statusSet) {
        response->result(static_cast<unsigned>(status.code));
        response->reason(status.reason);
    }
    if (body)
        *whole = body->bytes();
    co_return Verdict::Continue;
}

} // namespace ostrevo::core::pipeline
