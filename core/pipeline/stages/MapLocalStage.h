// Map Local: the first rule that answers serves its file or text; the origin is never contacted.
#pragma once

#include "pipeline/Stage.h"

namespace ostrevo::core {
struct EngineState;
}

namespace ostrevo::core::pipeline {

class MapLocalStage final : public Stage {
public:
    explicit MapLocalStage(EngineState& state);
    bool active(const ExchangeContext& ctx) const override;
    // A rule with a body pattern can only be tested against a body read whole.
    bool needsRequestBody(const ExchangeContext& ctx) const override;
    boost::asio::awaitable<Verdict> onRequest(ExchangeContext& ctx) override;

private:
    EngineState& state_;
};

} // namespace ostrevo::core::pipeline
