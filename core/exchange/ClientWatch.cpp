#include "exchange/ClientWatch.h"

#include "upstream/Upstream.h"

#include <boost/asio.hpp>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

namespace ostrevo::core {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {
constexpr auto tok = asio::as_tuple(asio::use_awaitable);
constexpr std::chrono::seconds kHangUpCheckInterval{1};
} // namespace

asio::awaitable<void> watchClient(boost::beast::tcp_stream& client, Upstream& up) {
    auto& sock = client.socket();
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
                co_return;
            if (!hungUp())
                continue;
        } else {
            auto [ec] = co_await sock.async_wait(tcp::socket::wait_read, tok);
            if (ec == asio::error::operation_aborted)
                co_return;
            if (!ec) {
                char byte;
                const auto n = ::recv(sock.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                    continue;
                if (n > 0 && !hungUp()) {
                    pending = true;
                    continue;
                }
            }
        }
        error_code ignored;
        up.lowestLayer().socket().close(ignored);
        sock.close(ignored);
        co_return;
    }
}

} // namespace ostrevo::core
