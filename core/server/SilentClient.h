// Waits a short while for an intercepted tunnel's client to speak. Every tunnel waiting on an I/O thread
// shares one timer: a tunnel arms and cancels no timer of its own (each of which, being the reactor's
// earliest, cost a system call to arm), and a client that speaks at once costs one readiness wait alone.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace ostrevo::core {

// True once client is readable (bytes, its end or an error); false when it has said nothing for
// limits::kSilentClientDial. Nothing is read.
boost::asio::awaitable<bool> clientSpeaksSoon(boost::asio::ip::tcp::socket& client);

} // namespace ostrevo::core
