#include "pipeline/stages/PacketLossStage.h"

#include "engine/EngineState.h"
#include "pipeline/ExchangeContext.h"

namespace ostrevo::core::pipeline {

PacketLossStage::PacketLossStage(const EngineState& state) : state_(state) {}

bool PacketLossStage::active(const ExchangeContext&) const {
    return state_.lossPercent.load(std::memory_order_relaxed) != 0;
}

bool PacketLossStage::draw() {
    const auto percent = state_.lossPercent.load();
    if (percent == 0)
        return false;
    if (percent >= 100)
        return true;
    std::lock_guard lock(rngMutex_);
    return std::uniform_int_distribution<std::uint64_t>(0, 99)(rng_) < percent;
}

boost::asio::awaitable<Verdict> PacketLossStage::onRequest(ExchangeContext& ctx) {
    if (!draw())
        co_return Verdict::Continue;
    ctx.dropWith(0, "Dropped (simulated packet loss)");
    co_return Verdict::Drop;
}

} // namespace ostrevo::core::pipeline
