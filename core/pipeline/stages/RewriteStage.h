// Rewrite rules: every enabled rule whose pattern and method match edits the request headers, then the
// response status and headers, in list order. Framing headers stay the engine's.
#pragma once

#include "pipeline/Stage.h"

namespace ostrevo::core::pipeline {

class RewriteStage final : public Stage {
public:
    bool active(const ExchangeContext& ctx) const override;
    boost::asio::awaitable<Verdict> onRequest(ExchangeContext& ctx) override;
    boost::asio::awaitable<Verdict> onResponse(ExchangeContext& ctx) override;
};

} // namespace ostrevo::core::pipeline
