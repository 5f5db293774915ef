#include "pipeline/stages/LatencyStage.h"

#include "net/ClientConnection.h"
#include "pipeline/ExchangeContext.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace ostrevo::core::pipeline {

namespace asio = boost::asio;

bool LatencyStage::active(const ExchangeContext& ctx) const {
    return ctx.rules().latencyMs != 0;
}

// A timer, never a sleeping thread; stop cancels it through the connection.
asio::awaitable<Verdict> LatencyStage::onRequest(ExchangeContext& ctx) {
    const auto ms = ctx.rules().latencyMs;
    if (ms == 0)
        co_return Verdict::Continue;
    auto& conn = ctx.connection();
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(ms));
    conn.timer = &timer;
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    conn.timer = nullptr;
    if (!conn.stopped)
        co_return Verdict::Continue;
    ctx.dropWith(0, "Proxy stopped");
    co_return Verdict::Drop;
}

} // namespace ostrevo::core::pipeline
