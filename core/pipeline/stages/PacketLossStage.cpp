#include "pipeline/stages/PacketLossStage.h"

#include "pipeline/ExchangeContext.h"

namespace ostrevo::core::pipeline {

bool PacketLossStage::active(const ExchangeContext& ctx) const {
    return ctx.rules().lossPercent != 0;
}

bool PacketLossStage::draw(std::uint64_t percent) {
    if (percent == 0)
        return false;
    if (percent >= 100)
        return true;
    std::lock_guard lock(rngMutex_);
    return std::uniform_int_distribution<std::uint64_t>(0, 99)(rng_) < percent;
}

boost::asio::awaitable<Verdict> PacketLossStage::onRequest(ExchangeContext& ctx) {
    if (!draw(ctx.rules().lossPercent))
        co_return Verdict::Continue;
    ctx.dropWith(0, "Dropped (simulated packet loss)");
    co_return Verdict::Drop;
}

} // namespace ostrevo::core::pipeline
