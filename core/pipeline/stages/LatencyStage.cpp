#include "pipeline/stages/LatencyStage.h"

#include "pipeline/ExchangeContext.h"

namespace ostrevo::core::pipeline {

namespace asio = boost::asio;

bool LatencyStage::active(const ExchangeContext& ctx) const {
    return ctx.rules().latencyMs != 0;
}

asio::awaitable<Verdict> LatencyStage::onRequest(ExchangeContext& ctx) {
    const auto ms = ctx.rules().latencyMs;
    if (ms == 0)
        co_return Verdict::Continue;
    if (co_await ctx.sleepUnlessClientLeaves(std::chrono::milliseconds(ms)))
        co_return Verdict::Continue;
    ctx.dropWith(0, "Proxy stopped");
    co_return Verdict::Drop;
}

} // namespace ostrevo::core::pipeline
