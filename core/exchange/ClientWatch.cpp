#include "exchange/ClientWatch.h"

#include "upstream/Upstream.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/steady_timer.hpp>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <optional>

namespace ostrevo::core {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

struct ClientWatch::State {
    State(tcp::socket& c, tcp::socket& o) : client(c), origin(o) {}
    tcp::socket& client; // both only while !stopped
    tcp::socket& origin;
    asio::cancellation_signal signal; // ends the one wait in progress
    std::optional<asio::steady_timer> timer;
    bool stopped = false;
    bool left = false;
};

namespace {

using State = ClientWatch::State;
constexpr std::chrono::seconds kHangUpCheckInterval{1};

bool hungUp(tcp::socket& sock) {
    pollfd p{sock.native_handle(), POLLRDHUP, 0};
    return ::poll(&p, 1, 0) != 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

void gone(State& s) {
    s.left = true;
    error_code ignored;
    s.origin.close(ignored);
    s.client.close(ignored);
}

void waitForHangUp(const std::shared_ptr<State>& s);

void waitReadable(const std::shared_ptr<State>& s) {
    s->client.async_wait(
        tcp::socket::wait_read, asio::bind_cancellation_slot(s->signal.slot(), [s](error_code ec) {
            if (s->stopped || ec == asio::error::operation_aborted)
                return;
            if (!ec) {
                unsigned char byte = 0;
                const auto n = ::recv(s->client.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                    return waitReadable(s);
                if (n > 0 && !hungUp(s->client))
                    return waitForHangUp(s); // a pipelined request stays for later
            }
            gone(*s);
        }));
}

void waitForHangUp(const std::shared_ptr<State>& s) {
    if (!s->timer)
        s->timer.emplace(s->client.get_executor());
    s->timer->expires_after(kHangUpCheckInterval);
    s->timer->async_wait(asio::bind_cancellation_slot(s->signal.slot(), [s](error_code ec) {
        if (s->stopped || ec)
            return;
        if (hungUp(s->client))
            gone(*s);
        else
            waitForHangUp(s);
    }));
}

} // namespace

ClientWatch::ClientWatch(boost::beast::tcp_stream& client, Upstream& up)
    : state_(std::make_shared<State>(client.socket(), up.lowestLayer().socket())) {
    waitReadable(state_);
}

ClientWatch::~ClientWatch() {
    // The wait's handler may still be queued: it finds the watch stopped and touches nothing.
    state_->stopped = true;
    state_->signal.emit(asio::cancellation_type::all);
}

bool ClientWatch::left() const {
    return state_->left;
}

} // namespace ostrevo::core
