// Map Local: the first rule that answers serves its file or text; the origin is never contacted.
#pragma once

#include "pipeline/Stage.h"

#include <boost/asio/thread_pool.hpp>

namespace ostrevo::core::pipeline {

class MapLocalStage final : public Stage {
public:
    // Files are read on the blocking pool.
    explicit MapLocalStage(boost::asio::thread_pool::executor_type files);
    bool active(const ExchangeContext& ctx) const override;
    // A rule with a body pattern can only be tested against a body read whole.
    bool needsRequestBody(const ExchangeContext& ctx) const override;
    boost::asio::awaitable<Verdict> onRequest(ExchangeContext& ctx) override;

private:
    boost::asio::thread_pool::executor_type files_;
};

} // namespace ostrevo::core::pipeline
