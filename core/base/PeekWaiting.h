// What is waiting to be read on a socket, looked at without taking it: the connection's next byte, its end,
// or nothing yet.
#pragma once

#include <sys/socket.h>

#include <cerrno>

namespace ostrevo::core {

struct Waiting {
    enum class What { nothing, byte, end, error };
    What what = What::nothing;
    unsigned char first = 0; // the next byte, when what == byte

    bool nothing() const { return what == What::nothing; }
    bool byte() const { return what == What::byte; }
};

// One non-blocking peek; an interrupted call counts as nothing waiting.
inline Waiting peekWaiting(int fd) {
    unsigned char first = 0;
    const auto n = ::recv(fd, &first, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0)
        return {Waiting::What::byte, first};
    if (n == 0)
        return {Waiting::What::end};
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return {};
    return {Waiting::What::error};
}

} // namespace ostrevo::core
