#include "pipeline/stages/RewriteStage.h"

#include "http/Text.h"
#include "pipeline/ExchangeContext.h"

#include "codec/BodyCodec.h"

#include <boost/beast/http/fields.hpp>

namespace ostrevo::core::pipeline {

namespace {

// Content-Length and Transfer-Encoding frame the message on the wire; a rule never touches them.
bool isFraming(std::string_view lowerName) {
    return lowerName == "content-length" || lowerName == "transfer-encoding";
}

// remove, then replace (every line of the name gives way to one), then add (only when the name is absent).
// True when anything changed.
bool applyHeaderEdits(const rules::MessageEdit& edit, boost::beast::http::fields& fields) {
    bool changed = false;
    for (const auto& name : edit.removeLower)
        if (!isFraming(name))
            changed |= fields.erase(name) != 0;
    for (const auto& h : edit.replace) {
        if (isFraming(h.lowerName))
            continue;
        fields.erase(h.name);
        fields.insert(h.name, h.value);
        changed = true;
    }
    for (const auto& h : edit.add) {
        if (isFraming(h.lowerName) || fields.find(h.name) != fields.end())
            continue;
        fields.insert(h.name, h.value);
        changed = true;
    }
    return changed;
}

} // namespace

bool RewriteStage::active(const ExchangeContext& ctx) const {
    return !ctx.isConnect() && !ctx.rules().rewrite->empty();
}

boost::asio::awaitable<Verdict> RewriteStage::onRequest(ExchangeContext& ctx) {
    bool changed = false;
    rules::forEachRewriteRule(ctx.rules(), ctx.view(), [&](const rules::RewriteRule& rule) {
        changed |= applyHeaderEdits(rule.request, ctx.request());
    });
    if (changed)
        ctx.markRequestChanged();
    co_return Verdict::Continue;
}

boost::asio::awaitable<Verdict> RewriteStage::onResponse(ExchangeContext& ctx) {
    auto* response = ctx.response();
    if (!response)
        co_return Verdict::Continue;
    rules::forEachRewriteRule(ctx.rules(), ctx.view(), [&](const rules::RewriteRule& rule) {
        if (rule.status) {
            response->result(static_cast<unsigned>(*rule.status));
            response->reason(codec::reasonPhrase(*rule.status));
        }
        applyHeaderEdits(rule.response, *response);
    });
    co_return Verdict::Continue;
}

} // namespace ostrevo::core::pipeline
