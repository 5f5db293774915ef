// A TLS connection over a TCP stream, as the engine relays it: the library reads records from and writes them
// to buffers this stream owns and keeps, a whole write's records leave in one socket write, a read goes to the
// socket at once when nothing is buffered, and the library's error queue is only emptied when it holds something.
// One read and one write may be in progress at once (a relay reads and writes the same connection); errors are
// reported as boost::asio::ssl::stream reports them (end of stream without a closing alert: stream_truncated).
#pragma once

#include "base/DrainRead.h"
#include "tls/TlsTransport.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream_base.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

typedef struct ssl_st SSL;
typedef struct bio_st BIO;

namespace boost::asio::ssl {
class context;
}

namespace ostrevo::core {

class TlsStream {
public:
    using executor_type = boost::asio::any_io_executor;
    using next_layer_type = TlsTransport;
    using handshake_type = boost::asio::ssl::stream_base::handshake_type;

    TlsStream(boost::beast::tcp_stream&& next, boost::asio::ssl::context& context);
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    executor_type get_executor() noexcept { return next_.get_executor(); }
    SSL* native_handle() noexcept { return ssl_; }
    next_layer_type& next_layer() noexcept { return next_; }

    // Completes with the bytes read, at most one record's worth.
    template <class MutableBuffers, class Token> auto async_read_some(const MutableBuffers& buffers, Token&& token) {
        return start(Kind::read, firstBuffer(buffers), std::forward<Token>(token));
    }
    // Completes once the records holding the bytes it took are on the socket.
    template <class ConstBuffers, class Token> auto async_write_some(const ConstBuffers& buffers, Token&& token) {
        return start(Kind::write, gather(buffers), std::forward<Token>(token));
    }
    template <class Token> auto async_handshake(handshake_type type, Token&& token) {
        prepareHandshake(type);
        return boost::asio::async_compose<Token, void(boost::system::error_code)>(
            Op<true>{*this, type == handshake_type::client ? Kind::connect : Kind::accept, {}}, token, next_);
    }
    // A server's handshake whose first bytes were already read from the socket; they are all taken.
    template <class ConstBuffers, class Token>
    auto async_handshake(handshake_type type, const ConstBuffers& buffers, Token&& token) {
        prepareHandshake(type);
        std::size_t taken = 0;
        for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
             ++it) {
            const boost::asio::const_buffer b(*it);
            takeInput(b.data(), b.size());
            taken += b.size();
        }
        return start(type == handshake_type::client ? Kind::connect : Kind::accept, {nullptr, taken},
                     std::forward<Token>(token));
    }
    // Sends the closing alert and waits for the peer's.
    template <class Token> auto async_shutdown(Token&& token) {
        return boost::asio::async_compose<Token, void(boost::system::error_code)>(Op<true>{*this, Kind::shutdown, {}},
                                                                                  token, next_);
    }
    // Sends the closing alert and completes once it is on the socket, waiting for nothing from the peer.
    template <class Token> auto async_close_notify(Token&& token) {
        return boost::asio::async_compose<Token, void(boost::system::error_code)>(Op<true>{*this, Kind::notify, {}},
                                                                                  token, next_);
    }
    // Whether the peer has sent anything this stream has not read from the socket yet (its end included).
    bool peerSentMore();
    // A server's TLS 1.3 session ticket goes out with the first bytes written after the handshake, in the same
    // socket write, instead of on its own once the client's handshake ends. Called before the handshake.
    void sendTicketWithFirstWrite();
    // The closing alert follows the next bytes written, in the same socket write as their last record: the last
    // answer on a connection and its end reach the peer at once, with no write (and wake-up) of their own.
    void closeAfterNext(std::size_t bytes);
    // Whether the closing alert is out, handed to the socket.
    bool closeSent() const;
    // The answer just written ends the connection while the client may still be sending: its owner drains
    // the socket before closing it (base/Linger.h).
    void lingerAtClose() { lingerAtClose_ = true; }
    bool lingersAtClose() const { return lingerAtClose_; }

    // What one write encrypts at most: four full records, one socket write.
    static constexpr std::size_t kWriteBatch = 64 * 1024;

    // A whole write of at most kWriteBatch bytes encrypted and handed to the socket here and now, without a
    // trip through the scheduler, when no other write is under way: the bytes taken (all, or none when it
    // could not start). What the socket did not take stays pending; an async_write_some of nothing sends it.
    std::size_t writeNow(const void* data, std::size_t size, boost::system::error_code& ec);

    // For the library's input/output callbacks.
    std::size_t readInput(char* out, std::size_t size);
    void appendOutput(const char* data, std::size_t size);
    std::size_t outputPending() const { return pending_.size() + sending_.size(); }

private:
    enum class Kind { read, write, connect, accept, shutdown, notify };
    enum class Want { done, input, retry };
    struct Span {
        const void* data = nullptr;
        std::size_t size = 0;
    };

    // One library call; done (with ec and n set) or what it waits for.
    Want step(Kind kind, Span span, boost::system::error_code& ec, std::size_t& n);
    void prepareHandshake(handshake_type type);
    void takeInput(const void* data, std::size_t size);
    boost::asio::mutable_buffer inputSpace();
    void growInput(std::size_t size);
    void inputArrived(std::size_t n) { inEnd_ += n; }
    boost::system::error_code mapEof(const boost::system::error_code& ec) const;
    // Moves what the library wrote into the buffer that goes to the socket next.
    boost::asio::const_buffer startSending();
    void sent();
    void flushEnded(const boost::system::error_code& ec);
    Span linearise(const boost::asio::const_buffer* first, std::size_t count);

    template <class MutableBuffers> static Span firstBuffer(const MutableBuffers& buffers) {
        for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
             ++it) {
            const boost::asio::mutable_buffer b(*it);
            if (b.size())
                return {b.data(), b.size()};
        }
        return {};
    }
    // Small pieces (a serialized head and its body) are copied into one span so they make one record.
    template <class ConstBuffers> Span gather(const ConstBuffers& buffers) {
        boost::asio::const_buffer pieces[kGatherPieces];
        std::size_t count = 0;
        for (auto it = boost::asio::buffer_sequence_begin(buffers);
             it != boost::asio::buffer_sequence_end(buffers) && count < kGatherPieces; ++it) {
            const boost::asio::const_buffer b(*it);
            if (b.size())
                pieces[count++] = b;
        }
        return linearise(pieces, count);
    }

    // Runs steps, feeding input and flushing output between them, until one is done.
    template <bool OneArgument> struct Op {
        TlsStream& s;
        Kind kind;
        Span span;
        enum class State { begin, stepped, flushing, waitingFlush, reading, posted } state = State::begin;
        boost::system::error_code ec{};
        std::size_t n = 0;
        Want want = Want::done;
        bool suspended = false; // an asynchronous operation has run since the start

        template <class Self> void operator()(Self& self, boost::system::error_code e = {}, std::size_t got = 0) {
            switch (state) {
            case State::begin:
                break;
            case State::flushing:
                e = s.next_.operationEnded(e);
                s.sent();
                if (e) {
                    s.flushEnded(e);
                    return finish(self, want == Want::done && ec ? ec : e);
                }
                if (s.pending_.size())
                    return flush(self);
                s.flushEnded({});
                break;
            case State::waitingFlush:
                if (self.cancelled() != boost::asio::cancellation_type::none)
                    return finish(self, boost::asio::error::operation_aborted);
                if (s.flushError_ && kind != Kind::read)
                    return finish(self, s.flushError_);
                break;
            case State::reading:
                e = s.next_.operationEnded(e);
                if (e)
                    return finish(self, s.mapEof(e));
                s.inputArrived(got);
                want = Want::retry;
                break;
            case State::posted:
                return deliver(self);
            case State::stepped:
                break;
            }
            for (;;) {
                if (state == State::begin || want == Want::retry) {
                    want = s.step(kind, span, ec, n);
                    state = State::stepped;
                }
                // What the library wrote goes out before anything waits on the peer or completes; a read leaves it
                // to a write in progress, which sends everything written meanwhile.
                if (s.pending_.size() && !(kind == Kind::read && s.writing_)) {
                    if (s.writing_) {
                        state = State::waitingFlush;
                        suspended = true;
                        return s.flushIdle_.async_wait(std::move(self));
                    }
                    s.writing_ = true;
                    return flush(self);
                }
                if (kind != Kind::read && s.writing_) {
                    // Another operation is sending bytes this one depends on.
                    state = State::waitingFlush;
                    suspended = true;
                    return s.flushIdle_.async_wait(std::move(self));
                }
                if (want == Want::retry)
                    continue;
                if (want == Want::done)
                    return finish(self, ec);
                state = State::reading;
                suspended = true;
                s.next_.operationStarted();
                return s.next_.socket().async_read_some(DrainRead{s.inputSpace()}, std::move(self));
            }
        }

        template <class Self> void flush(Self& self) {
            state = State::flushing;
            suspended = true;
            s.next_.operationStarted();
            boost::asio::async_write(s.next_.socket(), s.startSending(), std::move(self));
        }

        template <class Self> void finish(Self& self, const boost::system::error_code& e) {
            ec = e;
            if (!suspended) {
                // Never completes inside the call that started it.
                state = State::posted;
                return boost::asio::post(s.next_.get_executor(), std::move(self));
            }
            deliver(self);
        }

        template <class Self> void deliver(Self& self) {
            if constexpr (OneArgument)
                self.complete(ec);
            else
                self.complete(ec, n);
        }
    };

    template <class Token> auto start(Kind kind, Span span, Token&& token) {
        return boost::asio::async_compose<Token, void(boost::system::error_code, std::size_t)>(
            Op<false>{*this, kind, span}, token, next_);
    }

    static constexpr std::size_t kGatherPieces = 64;

    TlsTransport next_;
    SSL* ssl_ = nullptr;
    char* in_ = nullptr; // from the blocks this thread keeps, given back to them
    std::size_t inSize_ = 0;
    std::size_t inStart_ = 0;
    std::size_t inEnd_ = 0;
    std::vector<char> pending_; // written by the library, not yet handed to the socket
    std::vector<char> sending_; // handed to the socket, not yet written
    std::vector<char> gathered_;
    bool writing_ = false;
    bool ticketDue_ = false;
    bool closeDue_ = false;
    bool lingerAtClose_ = false;
    std::size_t closeAfter_ = 0; // bytes still to be written before the alert, when closeDue_
    boost::system::error_code flushError_;
    boost::asio::steady_timer flushIdle_;
};

} // namespace ostrevo::core
