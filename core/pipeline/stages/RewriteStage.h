// Rewrite rules: every enabled rule whose pattern and method match edits the request, then the response
// status, headers and body, in list order. A body is edited only when it was held whole; a streamed message
// gets its header and status edits alone.
#pragma once

#include "pipeline/Stage.h"

namespace ostrevo::core::pipeline {

class RewriteStage final : public Stage {
public:
    bool active(const ExchangeContext& ctx) const override;
    bool needsRequestBody(const ExchangeContext& ctx) const override;
    bool needsResponseBody(const ExchangeContext& ctx) const override;
    boost::asio::awaitable<Verdict> onRequest(ExchangeContext& ctx) override;
    boost::asio::awaitable<Verdict> onResponse(ExchangeContext& ctx) override;
};

} // namespace ostrevo::core::pipeline
