#include "net/ClientGone.h"

#include "base/PeekWaiting.h"

#include <boost/asio.hpp>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

namespace ostrevo::core {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {
constexpr auto tok = asio::as_tuple(asio::use_awaitable);
constexpr std::chrono::seconds kHangUpCheckInterval{1};
constexpr unsigned char kTlsAlertRecord = 0x15;
} // namespace

asio::awaitable<bool> clientGone(tcp::socket& client, GoneWhen when) {
    auto& sock = client;
    const auto hungUp = [&] {
        pollfd p{sock.native_handle(), POLLRDHUP, 0};
        return ::poll(&p, 1, 0) != 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
    };
    bool pending = false;
    for (;;) {
        if (pending) {
            asio::steady_timer timer(co_await asio::this_coro::executor, kHangUpCheckInterval);
            auto [tec] = co_await timer.async_wait(tok);
            if (tec)
                co_return false;
            if (!hungUp())
                continue;
        } else {
            auto [ec] = co_await sock.async_wait(tcp::socket::wait_read, tok);
            if (ec == asio::error::operation_aborted)
                co_return false;
            if (!ec) {
                const auto waiting = peekWaiting(sock.native_handle());
                if (waiting.nothing())
                    continue;
                const bool alert =
                    waiting.byte() && waiting.first == kTlsAlertRecord && when == GoneWhen::alertOrHangUp;
                if (waiting.byte() && !alert && !hungUp()) {
                    pending = true;
                    continue;
                }
            }
        }
        co_return true;
    }
}

} // namespace ostrevo::core
