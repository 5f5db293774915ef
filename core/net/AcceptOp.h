// Accepting through Asio's reactor without an epoll_ctl per wait. Asio's plain wait on the listening socket
// re-arms it in epoll each time; its accept operation instead stays queued on the registration made when the
// socket was opened. For the ListeningTcp protocol below the operation accepts with accept4, non-blocking and
// close-on-exec, and tells the reactor that the caller takes the rest of the backlog itself (acceptNext,
// until it finds none): the next operation then waits for readiness without trying first. The accepted socket
// is told what accept4 made it: no call after it per connection, and no epoll_ctl at its close (Asio removes
// a socket it was handed from epoll itself, in case the descriptor is a duplicate; an accepted one is not).
#pragma once

// Before the reactor's own headers, which use it without including it.
#include <boost/asio/socket_base.hpp>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/basic_socket.hpp>
#include <boost/asio/detail/reactive_socket_accept_op.hpp>
#include <boost/asio/detail/reactor_op.hpp>
#include <boost/asio/detail/socket_ops.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/version.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <type_traits>

// The reactor's accept operation is specialised for the protocol below; another Boost may lay it out apart.
static_assert(BOOST_VERSION == 108100, "check AcceptOp.h against this Boost's reactive_socket_accept_op");

namespace ostrevo::core {

// TCP, for the listening socket alone: its accepts take the path above.
struct ListeningTcp : boost::asio::ip::tcp {
    explicit ListeningTcp(const boost::asio::ip::tcp& protocol) : boost::asio::ip::tcp(protocol) {}
};

namespace detail {

// The socket's state as Asio keeps it, for a descriptor that accept4 made non-blocking and that is no one's
// duplicate.
struct AcceptedState : boost::asio::ip::tcp::socket {
    static void mark(boost::asio::basic_socket<boost::asio::ip::tcp, boost::asio::any_io_executor>& socket) {
        auto& impl = (socket.*(&AcceptedState::impl_)).get_implementation();
        impl.state_ |= boost::asio::detail::socket_ops::internal_non_blocking;
        impl.state_ &= ~boost::asio::detail::socket_ops::possible_dup;
    }
};

} // namespace detail

// The next connection of the backlog: its descriptor, non-blocking and close-on-exec, and its peer; -1 with
// errno set when there is none (EAGAIN) or accept failed. Clients that gave up while queued are passed over.
inline int acceptNext(int listening, boost::asio::ip::tcp::endpoint& remote) {
    for (;;) {
        socklen_t length = static_cast<socklen_t>(remote.capacity());
        const int fd = ::accept4(listening, remote.data(), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            remote.resize(length);
            return fd;
        }
        if (errno != EINTR && errno != ECONNABORTED && errno != EPROTO)
            return -1;
    }
}

// Gives socket the descriptor acceptNext returned; closes it when Asio does not take it.
inline void adoptAccepted(boost::asio::ip::tcp::socket& socket, const boost::asio::ip::tcp& protocol, int fd,
                          boost::system::error_code& ec) {
    socket.assign(protocol, fd, ec);
    if (ec) {
        ::close(fd);
        return;
    }
    detail::AcceptedState::mark(socket);
}

} // namespace ostrevo::core

namespace boost::asio::detail {

template <typename Socket>
class reactive_socket_accept_op_base<Socket, ostrevo::core::ListeningTcp> : public reactor_op {
    static_assert(std::is_base_of_v<basic_socket<ip::tcp, any_io_executor>, Socket>,
                  "accepted sockets are plain TCP sockets on a type-erased executor");

public:
    reactive_socket_accept_op_base(const boost::system::error_code& success_ec, socket_type socket,
                                   socket_ops::state_type state, Socket& peer,
                                   const ostrevo::core::ListeningTcp& protocol,
                                   ip::tcp::endpoint* peer_endpoint, func_type complete_func)
        : reactor_op(success_ec, &reactive_socket_accept_op_base::do_perform, complete_func), socket_(socket),
          peer_(peer), protocol_(protocol), peer_endpoint_(peer_endpoint) {
        (void)state;
    }

    static status do_perform(reactor_op* base) {
        auto* o = static_cast<reactive_socket_accept_op_base*>(base);
        const int fd = ostrevo::core::acceptNext(o->socket_, o->remote_);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return not_done;
            o->ec_ = boost::system::error_code(errno, boost::asio::error::get_system_category());
            return done;
        }
        o->new_socket_.reset(fd);
        o->ec_ = boost::system::error_code();
        // The caller accepts the rest until the backlog is empty, so the next operation waits first.
        return done_and_exhausted;
    }

    void do_assign() {
        if (new_socket_.get() == invalid_socket)
            return;
        if (peer_endpoint_)
            *peer_endpoint_ = remote_;
        peer_.assign(protocol_, new_socket_.get(), ec_);
        if (ec_)
            return;
        new_socket_.release();
        ostrevo::core::detail::AcceptedState::mark(peer_);
    }

private:
    socket_type socket_;
    socket_holder new_socket_;
    Socket& peer_;
    ip::tcp protocol_;
    ip::tcp::endpoint* peer_endpoint_;
    ip::tcp::endpoint remote_;
};

} // namespace boost::asio::detail
