#include "pipeline/Stage.h"

namespace ostrevo::core::pipeline {

bool Stage::needsRequestBody(const ExchangeContext&) const {
    return false;
}

bool Stage::needsResponseBody(const ExchangeContext&) const {
    return false;
}

boost::asio::awaitable<Verdict> Stage::onRequest(ExchangeContext&) {
    co_return Verdict::Continue;
}

boost::asio::awaitable<Verdict> Stage::onResponse(ExchangeContext&) {
    co_return Verdict::Continue;
}

} // namespace ostrevo::core::pipeline
