// Block rules: the first enabled match answers with its status or resets the connection; never forwarded.
#pragma once

#include "pipeline/Stage.h"

namespace ostrevo::core::pipeline {

class BlockStage final : public Stage {
public:
    bool active(const ExchangeContext& ctx) const override;
    boost::asio::awaitable<Verdict> onRequest(ExchangeContext& ctx) override;
};

} // namespace ostrevo::core::pipeline
