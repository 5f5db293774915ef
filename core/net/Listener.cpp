#include "net/Listener.h"

#include "base/DrainRead.h"
#include "base/Log.h"
#include "net/AcceptOp.h"
#include "net/PeerCheck.h"

#include <boost/asio.hpp>

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <future>

namespace ostrevo::core {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Acceptor = Listener::Acceptor;

namespace {

// Connections a lone listening socket takes from its backlog before the thread's other work has a turn.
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

// A socket of ep's family (dual stack when asked).
void openFor(Acceptor& acceptor, const tcp& protocol, bool dualStack, error_code& ec) {
    openCloseOnExec(acceptor, protocol, ec);
    if (!ec && dualStack)
        acceptor.set_option(asio::ip::v6_only(false), ec);
    if (!ec)
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
}

void listenOn(Acceptor& acceptor, error_code& ec) {
    // Waited on only when the backlog is empty; accept itself never blocks.
    acceptor.native_non_blocking(true, ec);
    if (ec)
        return;
    // Every accepted socket inherits both: its reads say when they drained it, and its small writes go at
    // once (no call per connection to set either).
    reportDrain(acceptor.native_handle());
    // A proxy's clients speak first: a connection is taken once its first bytes are there, so its first read
    // finds them instead of failing and waiting for readiness. A client silent for a second is taken anyway.
    const int deferSeconds = 1;
    ::setsockopt(acceptor.native_handle(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
    acceptor.set_option(tcp::no_delay(true), ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
}

std::vector<asio::ip::address> localAddresses() {
    std::vector<asio::ip::address> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return found;
    for (auto* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr)
            continue;
        if (i->ifa_addr->sa_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
            found.push_back(asio::ip::address_v4(ntohl(in->sin_addr.s_addr)));
        } else if (i->ifa_addr->sa_family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(i->ifa_addr);
            asio::ip::address_v6::bytes_type bytes;
            std::memcpy(bytes.data(), &in6->sin6_addr, 16);
            found.push_back(asio::ip::address_v6(bytes));
        }
    }
    freeifaddrs(list);
    return found;
}

} // namespace

Listener::Listener(std::vector<asio::io_context*> io)
    : io_(std::move(io)), serving_(new std::atomic<std::int32_t>[io_.size()]()) {}

Listener::~Listener() = default;

std::optional<std::string> Listener::open(const std::string& bindAddress, std::uint16_t port) {
    const auto fail = [port](const error_code& ec) {
        return "Could not listen on port " + std::to_string(port) + ": " + ec.message();
    };
    // Each context is run by its one thread: an acceptor needs no strand of its own, whose every accept
    // would go through its queue and lock.
    const auto acceptorOn = [this](std::size_t i) {
        return std::make_shared<Acceptor>(io_[i]->get_executor());
    };
    auto claim = acceptorOn(0);
    error_code ec;
    tcp::endpoint ep;
    bool dualStack = false;
    if (bindAddress.empty()) {
        dualStack = true;
        ep = tcp::endpoint(tcp::v6(), port);
        openFor(*claim, ep.protocol(), true, ec);
        if (ec) {
            claim = acceptorOn(0);
            ec.clear();
            dualStack = false;
            ep = tcp::endpoint(tcp::v4(), port);
            openFor(*claim, ep.protocol(), false, ec);
        }
    } else {
        const auto addr = asio::ip::make_address(bindAddress, ec);
        if (ec)
            return fail(ec);
        ep = tcp::endpoint(addr, port);
        openFor(*claim, ep.protocol(), false, ec);
    }
    if (!ec)
        claim->bind(ep, ec);
    if (!ec)
        listenOn(*claim, ec);
    if (ec)
        return fail(ec);
    ep.port(claim->local_endpoint(ec).port());
    if (ec)
        return fail(ec);

    // Every I/O thread accepts from the one queue, each through a descriptor of its own for that socket (its
    // reactor registers it), and serves what it accepted. Whichever thread is free takes the next connection:
    // with a socket per thread (SO_REUSEPORT) the kernel would pick the thread by the connection's ports, and
    // a connection could wait on a busy thread while another one idled.
    std::vector<std::shared_ptr<Acceptor>> acceptors{claim};
    for (std::size_t i = 1; i < io_.size(); ++i) {
        const int fd = ::fcntl(claim->native_handle(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            break; // out of descriptors: the sockets made so far spread their connections over the threads
        auto acceptor = acceptorOn(i);
        acceptor->assign(ListeningTcp(ep.protocol()), fd, ec);
        if (!ec)
            acceptor->native_non_blocking(true, ec);
        if (ec) {
            if (!acceptor->is_open())
                ::close(fd);
            ec.clear();
            break;
        }
        acceptors.push_back(std::move(acceptor));
    }
    port_ = ep.port();
    localAddresses_ = localAddresses();
    acceptedEnd_.reset();
    if (!ep.address().is_unspecified())
        acceptedEnd_ = ep;
    acceptors_ = std::move(acceptors);
    return std::nullopt;
}

void Listener::start(Accept onAccept) {
    running_ = true;
    const auto shared = std::make_shared<const Accept>(std::move(onAccept));
    // A thread with a descriptor of its own serves what it accepts itself; when some got none, those
    // accepting spread their connections over all the threads in turn.
    const std::size_t step = acceptors_.size() == io_.size() ? 0 : 1;
    for (std::size_t i = 0; i < acceptors_.size(); ++i)
        acceptOn(acceptors_[i], i, step, shared);
}

void Listener::acceptOn(const std::shared_ptr<Acceptor>& acceptor, std::size_t first, std::size_t step,
                        const std::shared_ptr<const Accept>& onAccept) {
    asio::co_spawn(
        acceptor->get_executor(),
        [this, acceptor, first, step, onAccept]() -> asio::awaitable<void> {
            // Sharing the backlog, a thread takes one connection a turn, its work on that one (the request,
            // a tunnel's handshake) between two: the other threads, woken too, take their share of a burst
            // meanwhile, where a thread taking one after the other would be left with all of them.
            const std::size_t inTurn = acceptors_.size() > 1 ? 1 : kAcceptsInARow;
            std::size_t next = first;
            // A socket of its own per thread: where it was accepted, unless that thread serves far more. Else
            // the contexts in turn, then by what each serves.
            const auto target = [&] {
                const std::size_t own = next % io_.size();
                next += step;
                return placeFrom(own);
            };
            const auto hand = [&](tcp::socket socket, const tcp::endpoint& remote, std::size_t at) {
                if (!isAllowedPeer(remote.address())) {
                    error_code rec;
                    log::rateLimited("Proxy", remote.address().to_string() + "|refused",
                                     "refused connection from non-local address " +
                                         remote.address().to_string());
                    socket.close(rec);
                } else {
                    (*onAccept)(std::move(socket), remote,
                                Seat(std::shared_ptr<std::atomic<std::int32_t>>(serving_, &serving_[at])));
                }
            };
            // An accepted descriptor, served on context to.
            const auto handOn = [&](std::size_t to, int fd, const tcp::endpoint& remote) {
                tcp::socket socket(*io_[to]);
                error_code aec;
                adoptAccepted(socket, remote.protocol(), fd, aec);
                if (!aec)
                    hand(std::move(socket), remote, to);
            };
            // A connection the reactor's accept gave, on this socket's own context: no accept under way holds
            // a socket of another context, which may go first when the contexts are torn down. Moved where
            // target says.
            const auto place = [&](tcp::socket socket, const tcp::endpoint& remote) {
                const std::size_t to = target();
                error_code mec;
                const int fd = to == first ? -1 : socket.release(mec);
                if (fd < 0 || mec)
                    hand(std::move(socket), remote, first);
                else
                    handOn(to, fd, remote);
            };
            // Closed on this socket's own executor: once it is, no handler here touches it again.
            while (acceptor->is_open()) {
                // Waits in the reactor only once the backlog was found empty.
                tcp::endpoint remote;
                auto [ec, accepted] = co_await acceptor->async_accept(remote, tok);
                if (!ec) {
                    place(std::move(accepted), remote);
                    // Then the rest of the backlog, taken in turns with the thread's other work.
                    for (std::size_t inARow = 1;; ++inARow) {
                        if (inARow % inTurn == 0)
                            co_await asio::post(acceptor->get_executor(), asio::use_awaitable);
                        if (!acceptor->is_open())
                            co_return;
                        const int fd = acceptNext(acceptor->native_handle(), remote);
                        const int error = fd < 0 ? errno : 0;
                        if (error == EAGAIN || error == EWOULDBLOCK)
                            break;
                        if (fd < 0) {
                            // Out of descriptors, say: tried again after the thread's other work.
                            log::rateLimited(
                                "Proxy", "accept",
                                "accept failed: " +
                                    error_code(error, boost::system::system_category()).message());
                            inARow = inTurn - 1;
                            continue;
                        }
                        handOn(target(), fd, remote);
                    }
                }
                if (ec) {
                    if (!acceptor->is_open() || ec == asio::error::operation_aborted)
                        co_return;
                    log::rateLimited("Proxy", "accept", "accept failed: " + ec.message());
                    // Let the thread's other work run before trying again (out of descriptors, say).
                    co_await asio::post(acceptor->get_executor(), asio::use_awaitable);
                }
            }
        },
        asio::detached);
}

std::size_t Listener::placeFrom(std::size_t own) const {
    // Only a thread serving over twice what another does (and a few more) hands a connection on: a burst
    // taken while the other was busy. Connections that come and go stay where they were taken, as moving
    // one costs a wake of the other thread and a wait in its queue.
    constexpr std::int32_t kFew = 4;
    std::size_t fewest = own;
    for (std::size_t i = 0; i < io_.size(); ++i)
        if (serving_[i].load(std::memory_order_relaxed) < serving_[fewest].load(std::memory_order_relaxed))
            fewest = i;
    return serving_[own].load(std::memory_order_relaxed) >=
                   2 * serving_[fewest].load(std::memory_order_relaxed) + kFew
               ? fewest
               : own;
}

bool Listener::close() {
    if (!running_.exchange(false))
        return false;
    std::vector<std::future<void>> closed;
    for (const auto& acceptor : acceptors_) {
        auto done = std::make_shared<std::promise<void>>();
        closed.push_back(done->get_future());
        asio::post(acceptor->get_executor(), [acceptor, done] {
            error_code ec;
            acceptor->close(ec);
            done->set_value();
        });
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (auto& f : closed)
        f.wait_until(until);
    return true;
}

bool Listener::isLocalAddress(const asio::ip::address& address) const {
    return std::find(localAddresses_.begin(), localAddresses_.end(), address) != localAddresses_.end();
}

} // namespace ostrevo::core
