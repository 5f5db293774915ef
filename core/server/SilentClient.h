// Reads an intercepted tunnel's first bytes, waiting a short while for its client to speak. Every tunnel
// waiting on an I/O thread shares one timer: a tunnel arms and cancels no timer of its own (each of which,
// being the reactor's earliest, cost a system call to arm), and a client that speaks at once costs one read
// alone, with no readiness wait re-armed before it.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstddef>

namespace ostrevo::core {

struct FirstBytes {
    bool spoke = false; // false: nothing within limits::kSilentClientDial, and nothing read
    boost::system::error_code ec;
    std::size_t bytes = 0;
};

// Reads what client sends first into `into`, or stops waiting after limits::kSilentClientDial of silence.
boost::asio::awaitable<FirstBytes> clientSpeaksSoon(boost::asio::ip::tcp::socket& client,
                                                    boost::asio::mutable_buffer into);

} // namespace ostrevo::core
