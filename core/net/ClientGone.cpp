#include "net/ClientGone.h"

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

asio::awaitable<bool> clientGone(boost::beast::tcp_stream& client, GoneWhen when) {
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
                co_return false;
            if (!hungUp())
                continue;
        } else {
            auto [ec] = co_await sock.async_wait(tcp::socket::wait_read, tok);
            if (ec == asio::error::operation_aborted)
                co_return false;
            if (!ec) {
                unsigned char byte = 0;
                const auto n = ::recv(sock.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                    continue;
                const bool alert = n > 0 && byte == kTlsAlertRecord && when == GoneWhen::alertOrHangUp;
                if (n > 0 && !alert && !hungUp()) {
                    pending = true;
                    continue;
                }
            }
        }
        co_return true;
    }
}

} // namespace ostrevo::core
