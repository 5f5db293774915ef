// The engine's TCP stream: reads and writes go to the socket itself, and the connection keeps one deadline
// that its thread's StreamDeadlines checks on a coarse tick, instead of Beast's stream arming and cancelling
// a timer around every read (and making three timers per connection). As with Beast's stream, a deadline
// ends only operations in progress: the socket is closed and they report beast::error::timeout. Reads tell
// the reactor when they drained the socket, so a keep-alive connection waits for its next message without
// first reading nothing.
//
// Like a socket, the stream must outlive the operations started on it; it is used on one thread at a time.
#pragma once

#include "base/DrainRead.h"
#include "base/IntrusiveList.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associator.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <type_traits>
#include <utility>

namespace ostrevo::core {

class StreamDeadlines;

// Its links place it in its thread's StreamDeadlines.
class TcpStream : IntrusiveList::Link {
public:
    using clock = std::chrono::steady_clock;
    using executor_type = boost::asio::any_io_executor;
    using socket_type = boost::asio::ip::tcp::socket;

    explicit TcpStream(const executor_type& ex) : socket_(ex) {}
    explicit TcpStream(socket_type&& socket) : socket_(std::move(socket)) {}
    template <class Context,
              class = std::enable_if_t<std::is_convertible_v<Context&, boost::asio::execution_context&>>>
    explicit TcpStream(Context& context) : socket_(context) {}
    ~TcpStream();
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    executor_type get_executor() noexcept { return socket_.get_executor(); }
    socket_type& socket() noexcept { return socket_; }

    // The deadline of the operations in progress and of those started from now on.
    void expires_after(clock::duration after) { expires_at(clock::now() + after); }
    void expires_at(clock::time_point at) {
        deadline_ = at;
        if (pending_)
            watch();
    }
    void expires_never() { deadline_ = clock::time_point::max(); }

    void close() {
        boost::system::error_code ignored;
        socket_.close(ignored);
    }

    // An answer that ends the connection was written while the client may still be sending (a refusal, an
    // error before its request was read whole): closed on unread bytes, the connection would be reset, often
    // before the client read the answer. Its owner closes it gracefully instead.
    void lingerAtClose() { lingerAtClose_ = true; }
    bool lingersAtClose() const { return lingerAtClose_; }

    void cancel() {
        boost::system::error_code ignored;
        socket_.cancel(ignored);
    }

    template <class MutableBuffers, class Token>
    auto async_read_some(const MutableBuffers& buffers, Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
            [this](auto handler, const MutableBuffers& b) {
                started();
                Finish<decltype(handler)> finish{this, std::move(handler)};
                if constexpr (std::is_convertible_v<const MutableBuffers&, boost::asio::mutable_buffer>)
                    socket_.async_read_some(DrainRead{boost::asio::mutable_buffer(b)}, std::move(finish));
                else
                    socket_.async_read_some(b, std::move(finish));
            },
            token, buffers);
    }

    template <class ConstBuffers, class Token>
    auto async_write_some(const ConstBuffers& buffers, Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
            [this](auto handler, const ConstBuffers& b) {
                started();
                socket_.async_write_some(b, Finish<decltype(handler)>{this, std::move(handler)});
            },
            token, buffers);
    }

    template <class Endpoints, class Token> auto async_connect(const Endpoints& endpoints, Token&& token) {
        using Endpoint = typename Endpoints::endpoint_type;
        return boost::asio::async_initiate<Token, void(boost::system::error_code, Endpoint)>(
            [this](auto handler, const Endpoints& e) {
                started();
                boost::asio::async_connect(socket_, e, Finish<decltype(handler)>{this, std::move(handler)});
            },
            token, endpoints);
    }

    // Called by the thread's tick: ends the operations in progress when the deadline has passed.
    void expireIfDue(clock::time_point now) {
        if (pending_ && deadline_ <= now) {
            timedOut_ = true;
            close();
        }
    }

    // An operation is in progress under a deadline that has not yet ended it.
    bool watched() const { return pending_ && !timedOut_ && deadline_ != clock::time_point::max(); }

    // Completes an operation, telling the caller it was the deadline that ended it.
    template <class Handler> struct Finish {
        TcpStream* stream;
        Handler handler;
        template <class... Args> void operator()(boost::system::error_code ec, Args&&... args) {
            ec = stream->ended(ec);
            std::move(handler)(ec, std::forward<Args>(args)...);
        }
    };

private:
    friend class StreamDeadlines;

    void started() {
        ++pending_;
        watch();
    }
    boost::system::error_code ended(const boost::system::error_code& ec) {
        --pending_;
        if (timedOut_ && ec &&
            (ec == boost::asio::error::operation_aborted || ec == boost::asio::error::bad_descriptor))
            return timeoutError();
        return ec;
    }
    void watch();
    static boost::system::error_code timeoutError();

    socket_type socket_;
    clock::time_point deadline_ = clock::time_point::max();
    unsigned pending_ = 0;
    bool timedOut_ = false;
    bool lingerAtClose_ = false;
    // The list it is in, from the first operation started with a deadline.
    StreamDeadlines* deadlines_ = nullptr;
};

} // namespace ostrevo::core

template <template <class, class> class Associator, class Handler, class DefaultCandidate>
struct boost::asio::associator<Associator, ostrevo::core::TcpStream::Finish<Handler>, DefaultCandidate>
    : Associator<Handler, DefaultCandidate> {
    static typename Associator<Handler, DefaultCandidate>::type
    get(const ostrevo::core::TcpStream::Finish<Handler>& h) noexcept {
        return Associator<Handler, DefaultCandidate>::get(h.handler);
    }
    static auto get(const ostrevo::core::TcpStream::Finish<Handler>& h, const DefaultCandidate& c) noexcept
        -> decltype(Associator<Handler, DefaultCandidate>::get(h.handler, c)) {
        return Associator<Handler, DefaultCandidate>::get(h.handler, c);
    }
};
