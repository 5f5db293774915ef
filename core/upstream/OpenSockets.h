// What an origin connection attempt registers while it runs, so a stop closes it: the sockets it opened and
// the timer of a name lookup under way. The upstream side knows nothing else of whoever stops it.
#pragma once

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace ostrevo::core {

class OpenSockets {
public:
    // A stream opened for as long as it lives; closed at once when the stop came first.
    virtual void add(boost::asio::ip::tcp::socket& stream) = 0;
    virtual void remove(boost::asio::ip::tcp::socket& stream) = 0;
    // The timer that bounds a name lookup (nullptr once it is done): cancelled by a stop.
    virtual void setTimer(boost::asio::steady_timer* timer) = 0;

protected:
    ~OpenSockets() = default;
};

} // namespace ostrevo::core
