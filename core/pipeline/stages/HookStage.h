// Script hooks: a registered hook sees every buffered request before it is forwarded and every buffered
// response before it is delivered, and what it answers changes the message. The exchange waits suspended
// while the hook runs on a hook thread. Exchanges no enabled script could act on skip the hooks.
#pragma once

#include "pipeline/Stage.h"

namespace ostrevo::core {
struct EngineState;
}

namespace ostrevo::core::pipeline {

// A hook is registered and some enabled script could act on the request, or the response, as the exchange
// stands now.
bool requestHookApplies(const EngineState& state, const ExchangeContext& ctx);
bool responseHookApplies(const EngineState& state, const ExchangeContext& ctx);

class HookStage final : public Stage {
public:
    explicit HookStage(EngineState& state) : state_(state) {}

    bool active(const ExchangeContext& ctx) const override;
    boost::asio::awaitable<Verdict> onRequest(ExchangeContext& ctx) override;
    boost::asio::awaitable<Verdict> onResponse(ExchangeContext& ctx) override;

private:
    EngineState& state_;
};

} // namespace ostrevo::core::pipeline
