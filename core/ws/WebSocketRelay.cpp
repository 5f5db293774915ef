#include "ws/WebSocketRelay.h"

#include "base/DrainRead.h"
#include "base/Limits.h"
#include "relay/RelayBuffer.h"
#include "store/Entry.h"
#include "ws/FrameRecorder.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

namespace ostrevo::core::ws {

namespace asio = boost::asio;
namespace beast = boost::beast;
using error_code = boost::system::error_code;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto tok = asio::as_tuple(asio::use_awaitable);

PlainStream& lowest(PlainStream& s) {
    return s;
}
SecureStream::next_layer_type& lowest(SecureStream& s) {
    return s.next_layer();
}
// What the relay reads and writes: a plain stream's socket itself (no timer is armed while relaying).
asio::ip::tcp::socket& io(PlainStream& s) {
    return s.socket();
}
SecureStream& io(SecureStream& s) {
    return s;
}

// A plain socket's read says when it drained the socket, so the next one waits for the next frame instead of
// first finding nothing; a TLS stream's reads do so themselves.
auto readSome(PlainStream& s, RelayBuffer& buffer) {
    return s.socket().async_read_some(DrainRead{asio::buffer(buffer.data(), buffer.size())}, tok);
}
auto readSome(SecureStream& s, RelayBuffer& buffer) {
    return s.async_read_some(asio::buffer(buffer.data(), buffer.size()), tok);
}

// Both directions of one connection run on the connection's one thread.
struct Closing {
    std::shared_ptr<ConnectionRecord> record;
    std::function<void()> onClosed;
    bool done = false;

    void close() {
        if (done)
            return;
        done = true;
        if (record)
            record->markClosed(nowMs());
        if (onClosed)
            onClosed();
    }
};

template <class From, class To>
asio::awaitable<void> pump(From& from, To& to, bool halfClose, FrameRecorder& recorder, Closing& closing) {
    RelayBuffer buffer(limits::kReadBufferBytes);
    for (;;) {
        auto [ec, n] = co_await readSome(from, buffer);
        if (n) {
            auto [wec, wn] = co_await asio::async_write(io(to), asio::buffer(buffer.data(), n), tok);
            // Recorded after the write, so capture never delays the bytes: every frame the read completed
            // goes into the record at once.
            if (recorder.feed(reinterpret_cast<const std::uint8_t*>(buffer.data()), n))
                closing.close();
            if (wec) {
                error_code ignored;
                lowest(from).socket().close(ignored);
                closing.close();
                co_return;
            }
            buffer.fit(n);
        }
        if (ec) {
            error_code ignored;
            if (halfClose && ec == asio::error::eof)
                lowest(to).socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
            else {
                lowest(to).socket().close(ignored);
                lowest(from).socket().close(ignored);
            }
            closing.close();
            co_return;
        }
    }
}

template <class To>
asio::awaitable<bool> sendPending(To& to, beast::flat_buffer& pending, FrameRecorder& recorder,
                                  Closing& closing) {
    if (!pending.size())
        co_return true;
    auto [ec, n] = co_await asio::async_write(to, pending.data(), tok);
    const auto bytes = pending.data();
    if (recorder.feed(static_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
        closing.close();
    pending.consume(pending.size());
    co_return !ec;
}

} // namespace

template <class Client, class Server>
asio::awaitable<void> relayFrames(Client& client, Server& server, beast::flat_buffer& fromClient,
                                  beast::flat_buffer& fromServer, bool halfClose,
                                  std::shared_ptr<ConnectionRecord> record, std::function<void()> onClosed) {
    Closing closing{record, std::move(onClosed)};
    auto blocks = std::make_shared<TextBlockPool>();
    FrameRecorder up(record, Direction::clientToServer, blocks);
    FrameRecorder down(record, Direction::serverToClient, blocks);
    const bool ok = co_await sendPending(client, fromServer, down, closing) &&
                    co_await sendPending(server, fromClient, up, closing);
    if (ok) {
        lowest(client).expires_never();
        lowest(server).expires_never();
        co_await (pump(client, server, halfClose, up, closing) &&
                  pump(server, client, halfClose, down, closing));
    }
    closing.close();
}

template asio::awaitable<void> relayFrames<PlainStream, PlainStream>(PlainStream&, PlainStream&,
                                                                     beast::flat_buffer&, beast::flat_buffer&,
                                                                     bool, std::shared_ptr<ConnectionRecord>,
                                                                     std::function<void()>);
template asio::awaitable<void>
relayFrames<PlainStream, SecureStream>(PlainStream&, SecureStream&, beast::flat_buffer&, beast::flat_buffer&,
                                       bool, std::shared_ptr<ConnectionRecord>, std::function<void()>);
template asio::awaitable<void>
relayFrames<SecureStream, PlainStream>(SecureStream&, PlainStream&, beast::flat_buffer&, beast::flat_buffer&,
                                       bool, std::shared_ptr<ConnectionRecord>, std::function<void()>);
template asio::awaitable<void> relayFrames<SecureStream, SecureStream>(SecureStream&, SecureStream&,
                                                                       beast::flat_buffer&,
                                                                       beast::flat_buffer&, bool,
                                                                       std::shared_ptr<ConnectionRecord>,
                                                                       std::function<void()>);

} // namespace ostrevo::core::ws
