#include "relay/Relay.h"

#include "base/DrainRead.h"
#include "base/Limits.h"
#include "relay/RelayBuffer.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

namespace ostrevo::core {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using namespace asio::experimental::awaitable_operators;

namespace {
constexpr auto tok = asio::as_tuple(asio::use_awaitable);

// What the relay reads and writes: a plain stream's socket itself (no timer is armed while relaying).
tcp::socket& io(TcpStream& s) {
    return s.socket();
}
TlsStream& io(TlsStream& s) {
    return s;
}

// A plain socket's read says when it drained the socket, so the next chunk waits for readiness instead of
// first finding nothing; an end that came with the last bytes still shows (the kernel reports it as bytes
// left), so the read after them meets it at once. A TLS stream's reads do so themselves.
auto readSome(TcpStream& s, RelayBuffer& buffer) {
    return s.socket().async_read_some(DrainRead{asio::buffer(buffer.data(), buffer.size())}, tok);
}
auto readSome(TlsStream& s, RelayBuffer& buffer) {
    return s.async_read_some(asio::buffer(buffer.data(), buffer.size()), tok);
}
} // namespace

template <class From, class To> asio::awaitable<void> pump(From& from, To& to, bool halfClose) {
    RelayBuffer buffer(limits::kReadBufferBytes);
    for (;;) {
        auto [ec, n] = co_await readSome(from, buffer);
        if (n) {
            auto [wec, wn] = co_await asio::async_write(io(to), asio::buffer(buffer.data(), n), tok);
            if (wec) {
                error_code ignored;
                lowest(from).socket().close(ignored);
                co_return;
            }
            buffer.fit(n);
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
