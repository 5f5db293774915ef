// Map Remote: the first enabled rule whose source takes the request sends it to another scheme, host and
// port; path, query, method, headers and body stay.
#pragma once

#include "pipeline/Stage.h"

namespace ostrevo::core::pipeline {

class MapRemoteStage final : public Stage {
public:
    bool active(const ExchangeContext& ctx) const override;
    boost::asio::awaitable<Verdict> onRequest(ExchangeContext& ctx) override;
};

} // namespace ostrevo::core::pipeline
