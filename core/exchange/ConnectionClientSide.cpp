#include "exchange/ConnectionClientSide.h"

#include "net/ClientConnection.h"
#include "net/ClientGone.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace ostrevo::core {

namespace asio = boost::asio;

// A timer, never a sleeping thread; stop cancels it through the connection.
asio::awaitable<bool> ConnectionClientSide::sleepUnlessClientLeaves(std::chrono::milliseconds ms) {
    asio::steady_timer timer(co_await asio::this_coro::executor, ms);
    connection_.timer = &timer;
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    connection_.timer = nullptr;
    co_return !connection_.stopped;
}

asio::awaitable<void> ConnectionClientSide::untilClientGone() {
    co_await clientGone(*socket_, GoneWhen::alertOrHangUp);
}

} // namespace ostrevo::core
