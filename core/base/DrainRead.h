// A socket read that knows when it drained the socket. Asio's reactor tries a read at once before waiting,
// and only an end of stream stops it; a read that leaves nothing behind is followed by one that finds nothing
// (EAGAIN) and only then waits. With TCP_INQ on, the kernel says with each read how much is left (non-zero
// while a close is pending too); a read that left nothing tells the reactor so, and the next read waits for
// readiness without trying first. Without the report a read behaves as Asio's own.
#pragma once

// Before the reactor's own headers, which use it without including it.
#include <boost/asio/socket_base.hpp>

#include <boost/asio/buffer.hpp>
#include <boost/asio/detail/reactive_socket_recv_op.hpp>
#include <boost/asio/detail/reactor_op.hpp>
#include <boost/asio/detail/socket_ops.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/buffers_prefix.hpp>
#include <boost/version.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

// The reactor's read operation is specialised for the buffer type below; another Boost may lay it out apart.
static_assert(BOOST_VERSION == 108100, "check DrainRead.h against this Boost's reactive_socket_recv_op");

namespace ostrevo::core {

// One buffer to read into, by a read that reports whether it drained the socket.
struct DrainRead {
    boost::asio::mutable_buffer buffer;
    const boost::asio::mutable_buffer* begin() const { return &buffer; }
    const boost::asio::mutable_buffer* end() const { return &buffer + 1; }
};

// Asks the kernel to report what is left after each read (inherited by the sockets a listener accepts).
inline void reportDrain(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_INQ, &on, sizeof on);
}

namespace detail {

template <class Buffers> class DrainReadOp : public boost::asio::detail::reactor_op {
public:
    using socket_type = boost::asio::detail::socket_type;
    using state_type = boost::asio::detail::socket_ops::state_type;

    DrainReadOp(const boost::system::error_code& success_ec, socket_type socket, state_type state,
                const Buffers& buffers, boost::asio::socket_base::message_flags flags, func_type complete)
        : reactor_op(success_ec, &DrainReadOp::doPerform, complete), socket_(socket), state_(state),
          buffers_(buffers), flags_(flags) {}

private:
    static status doPerform(reactor_op* base) {
        auto* o = static_cast<DrainReadOp*>(base);
        constexpr std::size_t kMaxBuffers = 8;
        iovec iov[kMaxBuffers];
        std::size_t count = 0;
        std::size_t total = 0;
        for (auto it = boost::asio::buffer_sequence_begin(o->buffers_);
             it != boost::asio::buffer_sequence_end(o->buffers_) && count < kMaxBuffers; ++it) {
            const boost::asio::mutable_buffer b(*it);
            iov[count].iov_base = b.data();
            iov[count].iov_len = b.size();
            total += b.size();
            ++count;
        }
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        for (;;) {
            msghdr msg{};
            msg.msg_iov = iov;
            msg.msg_iovlen = count;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(o->socket_, &msg, o->flags_);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return not_done;
                o->ec_ = boost::system::error_code(errno, boost::asio::error::get_system_category());
                o->bytes_transferred_ = 0;
                return done;
            }
            if (n == 0 && total > 0 && (o->state_ & boost::asio::detail::socket_ops::stream_oriented)) {
                o->ec_ = boost::asio::error::eof;
                o->bytes_transferred_ = 0;
                return done_and_exhausted;
            }
            o->ec_ = boost::system::error_code();
            o->bytes_transferred_ = static_cast<std::size_t>(n);
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level != IPPROTO_TCP || c->cmsg_type != TCP_CM_INQ)
                    continue;
                int left = 0;
                std::memcpy(&left, CMSG_DATA(c), sizeof left);
                // Nothing left and no close pending: whatever comes next comes with a readiness event.
                if (left == 0)
                    return done_and_exhausted;
            }
            return done;
        }
    }

    socket_type socket_;
    state_type state_;
    Buffers buffers_;
    boost::asio::socket_base::message_flags flags_;
};

} // namespace detail
} // namespace ostrevo::core

namespace boost::asio::detail {

// Direct socket reads, and those through Beast's streams (which hand the socket a prefix of the buffers).
template <>
class reactive_socket_recv_op_base<ostrevo::core::DrainRead>
    : public ostrevo::core::detail::DrainReadOp<ostrevo::core::DrainRead> {
public:
    using DrainReadOp::DrainReadOp;
};

template <>
class reactive_socket_recv_op_base<boost::beast::buffers_prefix_view<ostrevo::core::DrainRead>>
    : public ostrevo::core::detail::DrainReadOp<boost::beast::buffers_prefix_view<ostrevo::core::DrainRead>> {
public:
    using DrainReadOp::DrainReadOp;
};

} // namespace boost::asio::detail
