// The TCP stream under a TLS connection. Its reads and writes go to the socket itself; the expiry set on
// it is kept here and watched by one timer per connection, armed again only when it fires or when the expiry
// moves earlier, instead of a timer operation started and cancelled around every record read. As with
// Beast's stream, an expiry ends only operations in progress: the socket is closed and they report a timeout.
#pragma once

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <memory>

namespace ostrevo::core {

class TlsTransport : public boost::beast::tcp_stream {
public:
    using clock = std::chrono::steady_clock;

    explicit TlsTransport(boost::beast::tcp_stream&& next);
    ~TlsTransport();
    TlsTransport(TlsTransport&&) = delete;

    // As Beast's stream: the expiry of the operations started from now on.
    void expires_after(clock::duration after);
    void expires_at(clock::time_point at);
    void expires_never();

    // Around every socket operation of the stream above: the expiry is watched while one is in progress,
    // and an operation the expiry cut short reports beast::error::timeout.
    void operationStarted();
    boost::system::error_code operationEnded(const boost::system::error_code& ec);

private:
    struct Watch;
    void arm();

    // Shared with the timer's handler, which may run after this stream is gone.
    std::shared_ptr<Watch> watch_;
};

} // namespace ostrevo::core
