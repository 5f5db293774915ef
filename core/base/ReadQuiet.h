// Whether anything came to read on a socket, as far as its reactor has seen, without asking the kernel.
// Asio's epoll reactor notes per socket whether a read may find something: set by every readiness event,
// cleared by a read that drained the socket (DrainRead.h); and a read operation still queued has met no
// readiness since it began waiting. Either says that nothing came (no bytes, no close) up to the reactor's
// last look, so a connection kept between exchanges is reused without a peek; what comes after that look is
// met as any close that crosses a request is.
#pragma once

// Before the reactor's own headers, which use it without including it.
#include <boost/asio/socket_base.hpp>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/basic_socket.hpp>
#include <boost/asio/detail/epoll_reactor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/version.hpp>

// The reactor's note and queues are read where Boost 1.81's epoll reactor keeps them.
static_assert(BOOST_VERSION == 108100, "check ReadQuiet.h against this Boost's epoll_reactor");
#if !defined(BOOST_ASIO_HAS_EPOLL) || defined(BOOST_ASIO_HAS_IO_URING_AS_DEFAULT)
#error "ReadQuiet.h reads the epoll reactor's state"
#endif

namespace ostrevo::core {

namespace detail {

using Reactor = boost::asio::detail::epoll_reactor;
using DescriptorState = Reactor::descriptor_state;

// An explicit instantiation may name private members: the one way to reach the reactor's note.
template <class Tag, typename Tag::Type member> struct ExposeMember {
    friend typename Tag::Type memberOf(Tag) { return member; }
};
struct ReadMayFind {
    using Type = bool (DescriptorState::*)[Reactor::max_ops];
    friend Type memberOf(ReadMayFind);
};
struct QueuedOps {
    using Type =
        boost::asio::detail::op_queue<boost::asio::detail::reactor_op> (DescriptorState::*)[Reactor::max_ops];
    friend Type memberOf(QueuedOps);
};
struct DescriptorMutex {
    using Type = boost::asio::detail::conditionally_enabled_mutex DescriptorState::*;
    friend Type memberOf(DescriptorMutex);
};
template struct ExposeMember<ReadMayFind, &DescriptorState::try_speculative_>;
template struct ExposeMember<QueuedOps, &DescriptorState::op_queue_>;
template struct ExposeMember<DescriptorMutex, &DescriptorState::mutex_>;

struct ReactorData : boost::asio::ip::tcp::socket {
    static DescriptorState*
    of(boost::asio::basic_socket<boost::asio::ip::tcp, boost::asio::any_io_executor>& s) {
        return (s.*(&ReactorData::impl_)).get_implementation().reactor_data_;
    }
};

template <class Look>
bool lookAtReads(boost::asio::basic_socket<boost::asio::ip::tcp, boost::asio::any_io_executor>& socket,
                 const Look& look) {
    DescriptorState* state = ReactorData::of(socket);
    if (!state)
        return false;
    boost::asio::detail::conditionally_enabled_mutex::scoped_lock lock(state->*memberOf(DescriptorMutex{}));
    return look((state->*memberOf(ReadMayFind{}))[Reactor::read_op],
                (state->*memberOf(QueuedOps{}))[Reactor::read_op].empty());
}

} // namespace detail

// True when the reactor has seen nothing to read on socket since a read drained it, and no read waits on it.
// (A read that met an end of stream counts as having drained it: a connection kept between exchanges has
// never met one.)
inline bool
quietSinceDrained(boost::asio::basic_socket<boost::asio::ip::tcp, boost::asio::any_io_executor>& socket) {
    return detail::lookAtReads(socket, [](bool mayFind, bool noneQueued) { return !mayFind && noneQueued; });
}

// True when a read still waits on socket: it has met no readiness since it began waiting.
inline bool
readStillWaiting(boost::asio::basic_socket<boost::asio::ip::tcp, boost::asio::any_io_executor>& socket) {
    return detail::lookAtReads(socket, [](bool, bool noneQueued) { return !noneQueued; });
}

} // namespace ostrevo::core
