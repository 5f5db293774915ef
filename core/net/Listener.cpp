#include "net/Listener.h"

#include "base/DrainRead.h"
#include "base/Log.h"
#include "net/AcceptOp.h"
#include "net/PeerCheck.h"

#include <boost/asio.hpp>

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <future>

namespace ostrevo::core {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

using Acceptor = asio::basic_socket_acceptor<ListeningTcp>;

constexpr std::size_t kAcceptsInARow = 16;

constexpr auto tok = asio::as_tuple(asio::use_awaitable);

// Close-on-exec from the start: a process the application spawns must never hold the proxy's port.
void openCloseOnExec(Acceptor& acceptor, const tcp& protocol, error_code& ec) {
    const int fd = ::socket(protocol.family(), SOCK_STREAM | SOCK_CLOEXEC, protocol.protocol());
    if (fd < 0) {
        ec = error_code(errno, boost::system::system_category());
        return;
    }
    acceptor.assign(ListeningTcp(protocol), fd, ec);
    if (ec)
        ::close(fd);
}

} // namespace

Listener::Listener(std::vector<asio::io_context*> io) : io_(std::move(io)) {}

Listener::~Listener() = default;

std::optional<std::string> Listener::open(const std::string& bindAddress, std::uint16_t port) {
    auto& io = *io_.front();
    const auto fail = [port](const error_code& ec) {
        return "Could not listen on port " + std::to_string(port) + ": " + ec.message();
    };
    auto acceptor = std::make_unique<Acceptor>(asio::make_strand(io));
    error_code ec;
    if (bindAddress.empty()) {
        openCloseOnExec(*acceptor, tcp::v6(), ec);
        if (!ec)
            acceptor->set_option(asio::ip::v6_only(false), ec);
        tcp::endpoint ep(tcp::v6(), port);
        if (ec) {
            acceptor = std::make_unique<Acceptor>(asio::make_strand(io));
            ec.clear();
            openCloseOnExec(*acceptor, tcp::v4(), ec);
            ep = tcp::endpoint(tcp::v4(), port);
        }
        if (ec)
            return fail(ec);
        acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
        acceptor->bind(ep, ec);
    } else {
        auto addr = asio::ip::make_address(bindAddress, ec);
        if (ec)
            return fail(ec);
        tcp::endpoint ep(addr, port);
        openCloseOnExec(*acceptor, ep.protocol(), ec);
        if (ec)
            return fail(ec);
        acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
        acceptor->bind(ep, ec);
    }
    if (ec)
        return fail(ec);
    // Waited on only when the backlog is empty; accept itself never blocks.
    acceptor->native_non_blocking(true, ec);
    if (ec)
        return fail(ec);
    // Every accepted socket inherits both: its reads say when they drained it, and its small writes go at
    // once (no call per connection to set either).
    reportDrain(acceptor->native_handle());
    acceptor->set_option(tcp::no_delay(true), ec);
    if (ec)
        return fail(ec);
    acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return fail(ec);
    port_ = acceptor->local_endpoint(ec).port();

    localAddresses_.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (auto* i = list; i; i = i->ifa_next) {
            if (!i->ifa_addr)
                continue;
            if (i->ifa_addr->sa_family == AF_INET) {
                auto* in = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
                localAddresses_.push_back(asio::ip::address_v4(ntohl(in->sin_addr.s_addr)));
            } else if (i->ifa_addr->sa_family == AF_INET6) {
                auto* in6 = reinterpret_cast<sockaddr_in6*>(i->ifa_addr);
                asio::ip::address_v6::bytes_type bytes;
                std::memcpy(bytes.data(), &in6->sin6_addr, 16);
                localAddresses_.push_back(asio::ip::address_v6(bytes));
            }
        }
        freeifaddrs(list);
    }

    acceptor_ = std::move(acceptor);
    return std::nullopt;
}

void Listener::start(Accept onAccept) {
    running_ = true;
    asio::co_spawn(
        acceptor_->get_executor(),
        [this, onAccept = std::move(onAccept)]() -> asio::awaitable<void> {
            std::size_t next = 0;
            // Round-robin over the I/O threads; each connection then lives on its thread's context.
            const auto hand = [&](tcp::socket socket, const tcp::endpoint& remote) {
                ++next;
                if (!isAllowedPeer(remote.address())) {
                    error_code rec;
                    log::rateLimited("Proxy", remote.address().to_string() + "|refused",
                                     "refused connection from non-local address " +
                                         remote.address().to_string());
                    socket.close(rec);
                } else {
                    onAccept(std::move(socket), remote);
                }
            };
            while (running_) {
                // Waits in the reactor only once the backlog was found empty.
                tcp::endpoint remote;
                auto [ec, first] = co_await acceptor_->async_accept(
                    asio::any_io_executor(io_[next % io_.size()]->get_executor()), remote, tok);
                if (!ec) {
                    hand(std::move(first), remote);
                    // Then the rest of the backlog, taken in turns with the thread's other work.
                    for (std::size_t inARow = 1;; ++inARow) {
                        if (inARow % kAcceptsInARow == 0)
                            co_await asio::post(acceptor_->get_executor(), asio::use_awaitable);
                        if (!running_)
                            co_return;
                        const int fd = acceptNext(acceptor_->native_handle(), remote);
                        const int error = fd < 0 ? errno : 0;
                        if (error == EAGAIN || error == EWOULDBLOCK)
                            break;
                        if (fd < 0) {
                            // Out of descriptors, say: tried again after the thread's other work.
                            log::rateLimited(
                                "Proxy", "accept",
                                "accept failed: " +
                                    error_code(error, boost::system::system_category()).message());
                            inARow = kAcceptsInARow - 1;
                            continue;
                        }
                        tcp::socket socket(*io_[next % io_.size()]);
                        error_code aec;
                        adoptAccepted(socket, remote.protocol(), fd, aec);
                        if (!aec)
                            hand(std::move(socket), remote);
                    }
                }
                if (ec) {
                    if (!running_ || ec == asio::error::operation_aborted)
                        co_return;
                    log::rateLimited("Proxy", "accept", "accept failed: " + ec.message());
                    // Let the thread's other work run before trying again (out of descriptors, say).
                    co_await asio::post(acceptor_->get_executor(), asio::use_awaitable);
                }
            }
        },
        asio::detached);
}

bool Listener::close() {
    if (!running_.exchange(false))
        return false;
    auto closed = std::make_shared<std::promise<void>>();
    auto future = closed->get_future();
    asio::post(acceptor_->get_executor(), [this, closed] {
        error_code ec;
        acceptor_->close(ec);
        closed->set_value();
    });
    future.wait_for(std::chrono::seconds(2));
    return true;
}

bool Listener::isLocalAddress(const asio::ip::address& address) const {
    return std::find(localAddresses_.begin(), localAddresses_.end(), address) != localAddresses_.end();
}

} // namespace ostrevo::core
