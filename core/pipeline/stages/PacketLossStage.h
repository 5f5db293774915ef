// Simulated packet loss: a request vanishes with the configured probability.
#pragma once

#include "pipeline/Stage.h"

#include <cstdint>
#include <mutex>
#include <random>

namespace ostrevo::core::pipeline {

class PacketLossStage final : public Stage {
public:
    bool active(const ExchangeContext& ctx) const override;
    boost::asio::awaitable<Verdict> onRequest(ExchangeContext& ctx) override;

private:
    bool draw(std::uint64_t percent);

    std::mutex rngMutex_;
    std::mt19937_64 rng_{std::random_device{}()};
};

} // namespace ostrevo::core::pipeline
