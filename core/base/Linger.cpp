#include "base/Linger.h"

#include "base/Limits.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>

namespace ostrevo::core {

namespace asio = boost::asio;

asio::awaitable<void> lingerBeforeClose(asio::ip::tcp::socket& socket) {
    boost::system::error_code ec;
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    if (ec)
        co_return;
    // The bound cancels the read; the handler touches the socket only if it fired while the read waits.
    asio::steady_timer bound(socket.get_executor(), limits::kLingerTime);
    const auto reading = std::make_shared<bool>(true);
    bound.async_wait([&socket, reading](const boost::system::error_code& tec) {
        if (!tec && *reading)
            socket.cancel();
    });
    constexpr std::size_t kDropBytes = 64 * 1024;
    const auto dropped = std::make_unique<char[]>(kDropBytes);
    for (;;) {
        auto [rec, n] = co_await socket.async_read_some(asio::buffer(dropped.get(), kDropBytes),
                                                        asio::as_tuple(asio::use_awaitable));
        if (rec)
            break;
    }
    *reading = false;
}

} // namespace ostrevo::core
