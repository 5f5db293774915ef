#include "relay/SocketSplice.h"

#include "base/Limits.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/beast/core/error.hpp>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace ostrevo::core {

namespace asio = boost::asio;
namespace beast = boost::beast;
using error_code = boost::system::error_code;
using tcp = asio::ip::tcp;

namespace {

error_code lastError() {
    return {errno, boost::system::system_category()};
}

// Waits until the socket can be read or written; a wait with nothing happening ends as a timeout.
asio::awaitable<error_code> readiness(tcp::socket& socket, tcp::socket::wait_type what,
                                      asio::steady_timer& idle) {
    idle.expires_after(limits::kBodyIdleTimeout);
    auto [order, ready, expired] =
        co_await asio::experimental::make_parallel_group(socket.async_wait(what, asio::deferred),
                                                         idle.async_wait(asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if (order[0] == 1)
        co_return beast::error::timeout;
    co_return ready;
}

// A splice into a socket whose peer has gone raises SIGPIPE, and splice has no MSG_NOSIGNAL: the signal is
// blocked around the call, and one the call raised is taken back before the mask is restored.
ssize_t spliceToSocket(int from, int socket, std::size_t n, unsigned flags) {
    sigset_t pipeSignal;
    sigset_t before;
    ::sigemptyset(&pipeSignal);
    ::sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    const ssize_t sent = ::splice(from, nullptr, socket, nullptr, n, flags);
    const int error = errno;
    if (sent < 0 && error == EPIPE && !::sigismember(&before, SIGPIPE)) {
        const timespec now{0, 0};
        while (::sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return sent;
}

} // namespace

SocketSplice::SocketSplice() {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    if (::pipe2(copies_, O_CLOEXEC | O_NONBLOCK) != 0) {
        copies_[0] = copies_[1] = -1;
        ::close(pipe_[0]);
        ::close(pipe_[1]);
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    // As much in flight as one relay buffer; the kernel may give less (pipe-max-size). The copies' pipe gets
    // as much, so it can take all of the other's pieces at once.
    const int got = ::fcntl(pipe_[1], F_SETPIPE_SZ, static_cast<int>(limits::kRelayBufferBytes));
    capacity_ =
        got > 0 ? static_cast<std::size_t>(got) : static_cast<std::size_t>(::fcntl(pipe_[1], F_GETPIPE_SZ));
    ::fcntl(copies_[1], F_SETPIPE_SZ, static_cast<int>(capacity_));
}

SocketSplice::~SocketSplice() {
    for (int fd : {pipe_[0], pipe_[1], copies_[0], copies_[1]})
        if (fd >= 0)
            ::close(fd);
}

bool SocketSplice::copyOut(std::size_t n, Capture& capture, std::span<char> room, std::size_t& copied) {
    ssize_t teed;
    do
        teed = ::tee(pipe_[0], copies_[1], std::min(n, room.size()), SPLICE_F_NONBLOCK);
    while (teed < 0 && errno == EINTR);
    if (teed <= 0) {
        if (teed == 0)
            errno = EIO; // the pipe held less than counted
        return false;
    }
    std::size_t at = 0;
    while (at < static_cast<std::size_t>(teed)) {
        const ssize_t r = ::read(copies_[0], room.data() + at, static_cast<std::size_t>(teed) - at);
        if (r > 0)
            at += static_cast<std::size_t>(r);
        else if (r == 0 || errno != EINTR) {
            if (r == 0)
                errno = EIO;
            return false;
        }
    }
    capture.took(at);
    copied = at;
    return true;
}

asio::awaitable<SocketSplice::Result> SocketSplice::run(tcp::socket& in, tcp::socket& out,
                                                        std::uint64_t bytes, bool untilEof,
                                                        Capture* capture) {
    Result result;
    asio::steady_timer idle(in.get_executor());
    std::uint64_t left = untilEof ? std::numeric_limits<std::uint64_t>::max() : bytes;
    std::size_t inPipe = 0;
    // Bytes at the head of the pipe already copied to the capture: only they may go out while it has room,
    // and nothing more is duplicated until they have (a duplicate always starts at the pipe's head).
    std::size_t copied = 0;
    bool ended = false;
    constexpr unsigned flags = SPLICE_F_MOVE | SPLICE_F_NONBLOCK;
    for (;;) {
        bool moved = false;
        std::span<char> room = capture ? capture->room() : std::span<char>();
        // In as much as the pipe takes (while capturing, only into an empty pipe). It may hold fewer bytes
        // than its capacity (one page per piece), so an EAGAIN with bytes in the pipe says nothing about the
        // socket.
        while (left && !ended && !result.readError && inPipe < capacity_ && (room.empty() || !inPipe)) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, capacity_ - inPipe));
            const ssize_t n = ::splice(in.native_handle(), nullptr, pipe_[1], nullptr, want, flags);
            if (n > 0) {
                left -= static_cast<std::size_t>(n);
                inPipe += static_cast<std::size_t>(n);
                result.bytesIn += static_cast<std::size_t>(n);
                moved = true;
            } else if (n == 0) {
                ended = true;
            } else if (errno != EINTR) {
                if (errno != EAGAIN)
                    result.readError = lastError();
                break;
            }
            if (!room.empty())
                break;
        }
        if (!room.empty() && inPipe && !copied) {
            if (!copyOut(inPipe, *capture, room, copied)) {
                result.readError = lastError();
                co_return result;
            }
            moved = true;
            room = capture->room();
        }
        while (inPipe) {
            const std::size_t sendable = room.empty() ? inPipe : copied;
            if (!sendable)
                break;
            const ssize_t n = spliceToSocket(pipe_[0], out.native_handle(), sendable, flags);
            if (n > 0) {
                inPipe -= static_cast<std::size_t>(n);
                copied -= std::min(copied, static_cast<std::size_t>(n));
                moved = true;
            } else if (errno != EINTR) {
                if (errno != EAGAIN) {
                    result.writeError = lastError();
                    co_return result;
                }
                break;
            }
        }
        if (!inPipe && (!left || ended || result.readError)) {
            if (ended && !untilEof && left)
                result.readError = asio::error::eof;
            co_return result;
        }
        if (moved)
            continue;
        // Nothing moved: the client's side is full (bytes wait in the pipe) or the origin has sent nothing.
        if (inPipe) {
            if (auto ec = co_await readiness(out, tcp::socket::wait_write, idle)) {
                result.writeError = ec;
                co_return result;
            }
        } else if (auto ec = co_await readiness(in, tcp::socket::wait_read, idle)) {
            result.readError = ec;
            co_return result;
        }
    }
}

} // namespace ostrevo::core
