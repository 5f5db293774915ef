// Simulated latency: every forwarded request (and every CONNECT) waits the configured time first.
#pragma once

#include "pipeline/Stage.h"

namespace ostrevo::core::pipeline {

class LatencyStage final : public Stage {
public:
    bool active(const ExchangeContext& ctx) const override;
    boost::asio::awaitable<Verdict> onRequest(ExchangeContext& ctx) override;
};

} // namespace ostrevo::core::pipeline
