// Breakpoints: the first enabled rule that breaks on this stage and holds pauses the exchange until the app
// executes or aborts it, the client leaves or the proxy stops. Only a message held whole is paused.
#pragma once

#include "pipeline/Stage.h"

namespace ostrevo::core {
class PausedExchanges;
}

namespace ostrevo::core::pipeline {

class BreakpointStage final : public Stage {
public:
    explicit BreakpointStage(PausedExchanges& paused) : paused_(paused) {}

    bool active(const ExchangeContext& ctx) const override;
    bool needsRequestBody(const ExchangeContext& ctx) const override;
    bool needsResponseBody(const ExchangeContext& ctx) const override;
    boost::asio::awaitable<Verdict> onRequest(ExchangeContext& ctx) override;
    boost::asio::awaitable<Verdict> onResponse(ExchangeContext& ctx) override;

private:
    PausedExchanges& paused_;
};

} // namespace ostrevo::core::pipeline
