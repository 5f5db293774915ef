#include "exchange/Relay.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include <vector>

namespace ostrevo::core {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using namespace asio::experimental::awaitable_operators;

namespace {
constexpr auto tok = asio::as_tuple(asio::use_awaitable);
} // namespace

template <class From, class To> asio::awaitable<void> pump(From& from, To& to, bool halfClose) {
    std::vector<char> data(16384);
    for (;;) {
        auto [ec, n] = co_await from.async_read_some(asio::buffer(data), tok);
        if (n) {
            auto [wec, wn] = co_await asio::async_write(to, asio::buffer(data.data(), n), tok);
            if (wec) {
                error_code ignored;
                lowest(from).socket().close(ignored);
                co_return;
            }
        }
        if (ec) {
            error_code ignored;
            if (halfClose && ec == asio::error::eof)
                lowest(to).socket().shutdown(tcp::socket::shutdown_send, ignored);
            else {
                lowest(to).socket().close(ignored);
                lowest(from).socket().close(ignored);
            }
            co_return;
        }
    }
}

template <class A, class B> asio::awaitable<void> relayBoth(A& a, B& b, bool halfClose) {
    lowest(a).expires_never();
    lowest(b).expires_never();
    co_await (pump(a, b, halfClose) && pump(b, a, halfClose));
}

template asio::awaitable<void> pump(TcpStream&, TcpStream&, bool);
template asio::awaitable<void> pump(TcpStream&, TlsStream&, bool);
template asio::awaitable<void> pump(TlsStream&, TcpStream&, bool);
template asio::awaitable<void> pump(TlsStream&, TlsStream&, bool);
template asio::awaitable<void> relayBoth(TcpStream&, TcpStream&, bool);
template asio::awaitable<void> relayBoth(TcpStream&, TlsStream&, bool);
template asio::awaitable<void> relayBoth(TlsStream&, TcpStream&, bool);
template asio::awaitable<void> relayBoth(TlsStream&, TlsStream&, bool);

} // namespace ostrevo::core
