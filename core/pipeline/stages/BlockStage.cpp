#include "pipeline/stages/BlockStage.h"

#include "pipeline/ExchangeContext.h"

#include "codec/BodyCodec.h"

namespace ostrevo::core::pipeline {

bool BlockStage::active(const ExchangeContext& ctx) const {
    return !ctx.rules().block->empty();
}

boost::asio::awaitable<Verdict> BlockStage::onRequest(ExchangeContext& ctx) {
    const auto* rule = rules::firstBlockRule(ctx.rules(), ctx.view());
    if (!rule)
        co_return Verdict::Continue;
    if (rule->action == rules::BlockRule::Action::NetworkError)
        co_return Verdict::Reset;
    ctx.answer(rule->status, codec::reasonPhrase(rule->status), {});
    co_return Verdict::Refuse;
}

} // namespace ostrevo::core::pipeline
