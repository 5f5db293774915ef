// Script hooks: a registered hook sees every buffered request before it is forwarded and every buffered
// response before it is delivered, and what it answers changes the message. The exchange waits suspended
// while the hook runs on a hook thread. Exchanges no enabled script could act on skip the hooks.
#pragma once

#include "pipeline/Stage.h"

namespace ostrevo::core::pipeline {

class HookThreadSource;

// A hook is registered and some enabled script could act on the request, or the response, as the exchange
// stands now.
bool requestHookApplies(const ExchangeContext& ctx);
bool responseHookApplies(const ExchangeContext& ctx);

class HookStage final : public Stage {
public:
    explicit HookStage(HookThreadSource& threads) : threads_(threads) {}

    bool active(const ExchangeContext& ctx) const override;
    // Asked whether or not the stage is active now: Map Remote may yet send the request elsewhere, and
    // the hook sees the url it goes to, so with such rules in force a registered hook holds the request.
    bool needsRequestBody(const ExchangeContext& ctx) const override;
    bool needsResponseBody(const ExchangeContext& ctx) const override;
    boost::asio::awaitable<Verdict> onRequest(ExchangeContext& ctx) override;
    boost::asio::awaitable<Verdict> onResponse(ExchangeContext& ctx) override;

private:
    HookThreadSource& threads_;
};

} // namespace ostrevo::core::pipeline
