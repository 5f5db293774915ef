#include "tls/TlsStream.h"

#include "base/KeptBlocks.h"
#include "base/PeekWaiting.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/stream_traits.hpp>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace ostrevo::core {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

// Beast's helpers reach the stream's own expiry, not its Beast base's timers.
static_assert(
    std::is_same_v<decltype(boost::beast::get_lowest_layer(std::declval<TlsStream&>())), TlsTransport&>);

namespace {

// Room for a whole record of the largest size.
constexpr std::size_t kInputBytes = 17 * 1024;
// Output room kept between writes: a full record and a head. A large write's room goes when it is sent, so an
// idle connection does not hold it.
constexpr std::size_t kKeptOutputBytes = 20 * 1024;

void release(std::vector<char>& v) {
    if (v.capacity() > kKeptOutputBytes)
        std::vector<char>().swap(v);
    else
        v.clear();
}

TlsStream& streamOf(BIO* bio) {
    return *static_cast<TlsStream*>(BIO_get_data(bio));
}

int bioWrite(BIO* bio, const char* data, std::size_t size, std::size_t* written) {
    streamOf(bio).appendOutput(data, size);
    *written = size;
    return 1;
}

int bioRead(BIO* bio, char* out, std::size_t size, std::size_t* read) {
    BIO_clear_retry_flags(bio);
    *read = streamOf(bio).readInput(out, size);
    if (*read == 0) {
        BIO_set_retry_read(bio);
        return 0;
    }
    return 1;
}

long bioCtrl(BIO* bio, int cmd, long, void*) {
    switch (cmd) {
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_WPENDING:
        return static_cast<long>(streamOf(bio).outputPending());
    default:
        return 0;
    }
}

int bioCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

int bioDestroy(BIO*) {
    return 1;
}

BIO_METHOD* bioMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "engine TLS buffers");
        if (m) {
            BIO_meth_set_write_ex(m, bioWrite);
            BIO_meth_set_read_ex(m, bioRead);
            BIO_meth_set_ctrl(m, bioCtrl);
            BIO_meth_set_create(m, bioCreate);
            BIO_meth_set_destroy(m, bioDestroy);
        }
        return m;
    }();
    return method;
}

} // namespace

TlsStream::TlsStream(boost::beast::tcp_stream&& next, asio::ssl::context& context)
    : next_(std::move(next)), flushIdle_(next_.get_executor()) {
    flushIdle_.expires_at(asio::steady_timer::time_point::max());
    ssl_ = SSL_new(context.native_handle());
    BIO_METHOD* method = bioMethod();
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (!ssl_ || !bio) {
        BIO_free(bio);
        SSL_free(ssl_);
        ERR_clear_error();
        throw std::runtime_error("cannot create a TLS connection");
    }
    BIO_set_data(bio, this);
    SSL_set_bio(ssl_, bio, bio);
    // Record buffers are kept between records: a kept-alive connection would otherwise allocate them again for
    // every read and write.
    SSL_clear_mode(ssl_, SSL_MODE_RELEASE_BUFFERS);
    SSL_set_mode(ssl_, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

TlsStream::~TlsStream() {
    SSL_free(ssl_);
    if (in_)
        KeptBlocks::give(in_, inSize_);
}

void TlsStream::prepareHandshake(handshake_type type) {
    if (type == handshake_type::client)
        SSL_set_connect_state(ssl_);
    else
        SSL_set_accept_state(ssl_);
}

std::size_t TlsStream::readInput(char* out, std::size_t size) {
    const std::size_t n = std::min(size, inEnd_ - inStart_);
    if (n == 0)
        return 0; // the buffer may not exist yet, and memcpy is not for null pointers even at length 0
    std::memcpy(out, in_ + inStart_, n);
    inStart_ += n;
    return n;
}

void TlsStream::appendOutput(const char* data, std::size_t size) {
    pending_.insert(pending_.end(), data, data + size);
}

void TlsStream::takeInput(const void* data, std::size_t size) {
    const auto space = inputSpace();
    if (space.size() < size)
        growInput(inEnd_ + size);
    std::memcpy(in_ + inEnd_, data, size);
    inEnd_ += size;
}

asio::mutable_buffer TlsStream::inputSpace() {
    if (!in_)
        growInput(kInputBytes);
    if (inStart_ == inEnd_)
        inStart_ = inEnd_ = 0;
    else if (inSize_ - inEnd_ < kInputBytes / 4) {
        std::memmove(in_, in_ + inStart_, inEnd_ - inStart_);
        inEnd_ -= inStart_;
        inStart_ = 0;
    }
    return asio::buffer(in_ + inEnd_, inSize_ - inEnd_);
}

// Not filled with zeros first: every byte the library takes from it was read into it just before. A block the
// thread kept from a connection that ended: a connection per request then takes none from malloc.
void TlsStream::growInput(std::size_t size) {
    auto* bigger = static_cast<char*>(KeptBlocks::take(size));
    if (in_) {
        if (inEnd_)
            std::memcpy(bigger, in_, inEnd_);
        KeptBlocks::give(in_, inSize_);
    }
    in_ = bigger;
    inSize_ = size;
}

void TlsStream::sent() {
    release(sending_);
}

asio::const_buffer TlsStream::startSending() {
    sending_.swap(pending_);
    return asio::buffer(sending_);
}

void TlsStream::flushEnded(const error_code& ec) {
    writing_ = false;
    flushError_ = ec;
    flushIdle_.cancel();
}

std::size_t TlsStream::writeNow(const void* data, std::size_t size, error_code& ec) {
    ec = {};
    if (size == 0 || size > kWriteBatch || writing_ || !pending_.empty())
        return 0;
    std::size_t n = 0;
    const Want want = step(Kind::write, {data, size}, ec, n);
    if (ec)
        return 0;
    if (want != Want::done || n != size)
        return 0; // the library waits for the peer: the same bytes go to async_write
    const int fd = next_.socket().native_handle();
    std::size_t sent = 0;
    while (sent < pending_.size()) {
        const ssize_t r =
            ::send(fd, pending_.data() + sent, pending_.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (r > 0) {
            sent += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            ec = error_code(errno, boost::system::system_category());
        break;
    }
    if (ec || sent == pending_.size())
        release(pending_); // as a sent write's room goes: an idle connection keeps a record's worth at most
    else
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(sent));
    return size;
}

TlsStream::Span TlsStream::linearise(const asio::const_buffer* first, std::size_t count) {
    if (count == 0)
        return {};
    if (count == 1 || first[0].size() >= kWriteBatch)
        return {first[0].data(), std::min(first[0].size(), kWriteBatch)};
    gathered_.clear();
    for (std::size_t i = 0; i < count && gathered_.size() < kWriteBatch; ++i) {
        const auto* p = static_cast<const char*>(first[i].data());
        gathered_.insert(gathered_.end(), p, p + std::min(first[i].size(), kWriteBatch - gathered_.size()));
    }
    return {gathered_.data(), gathered_.size()};
}

void TlsStream::sendTicketWithFirstWrite() {
    SSL_set_num_tickets(ssl_, 0);
    ticketDue_ = true;
}

void TlsStream::closeAfterNext(std::size_t bytes) {
    closeDue_ = true;
    closeAfter_ = bytes;
}

bool TlsStream::closeSent() const {
    return (SSL_get_shutdown(ssl_) & SSL_SENT_SHUTDOWN) && outputPending() == 0;
}

bool TlsStream::peerSentMore() {
    if (inStart_ != inEnd_ || SSL_pending(ssl_) > 0)
        return true;
    return !peekWaiting(next_.socket().native_handle()).nothing();
}

// As boost::asio::ssl::stream reports a connection that ends: an orderly end only after the peer's closing alert
// and with nothing left unsent.
error_code TlsStream::mapEof(const error_code& ec) const {
    if (ec != asio::error::eof)
        return ec;
    if (outputPending() || (SSL_get_shutdown(ssl_) & SSL_RECEIVED_SHUTDOWN) == 0)
        return asio::ssl::error::stream_truncated;
    return ec;
}

TlsStream::Want TlsStream::step(Kind kind, Span span, error_code& ec, std::size_t& n) {
    ec = {};
    n = 0;
    const int size = static_cast<int>(std::min<std::size_t>(span.size, INT_MAX));
    if ((kind == Kind::read || kind == Kind::write) && size == 0)
        return Want::done;
    // Nothing buffered on either side of the library: the bytes must come from the socket first.
    if (kind == Kind::read && inStart_ == inEnd_ && SSL_pending(ssl_) == 0)
        return Want::input;
    // Only a failure leaves something in the thread's error queue; a stale entry would pass for this one's.
    if (ERR_peek_error() != 0)
        ERR_clear_error();
    int r = 0;
    switch (kind) {
    case Kind::read:
        r = SSL_read(ssl_, const_cast<void*>(span.data), size);
        break;
    case Kind::write:
        // Room for all the records at once: appended one by one, they would move the buffer as it grows.
        pending_.reserve(pending_.size() + span.size + (span.size / 16384 + 1) * 64);
        if (ticketDue_) {
            // Written by this SSL_write, ahead of the data (TLS 1.2 sent its ticket in the handshake).
            ticketDue_ = false;
            SSL_new_session_ticket(ssl_);
        }
        r = SSL_write(ssl_, span.data, size);
        if (r > 0 && span.data == gathered_.data())
            release(gathered_); // taken whole: the library holds its records now
        if (r > 0 && closeDue_) {
            closeAfter_ -= std::min(closeAfter_, static_cast<std::size_t>(r));
            if (closeAfter_ == 0) {
                closeDue_ = false;
                // Written to our buffers, which always take it: 0, the peer's alert not in yet.
                if (SSL_shutdown(ssl_) < 0)
                    ERR_clear_error();
            }
        }
        break;
    case Kind::connect:
    case Kind::accept:
        r = SSL_do_handshake(ssl_);
        break;
    case Kind::shutdown:
        r = SSL_shutdown(ssl_);
        if (r == 0)
            r = SSL_shutdown(ssl_);
        break;
    case Kind::notify:
        // Already sent with the last write: another call would wait for the peer's.
        if (SSL_get_shutdown(ssl_) & SSL_SENT_SHUTDOWN) {
            r = 1;
            break;
        }
        // 0: the alert is written and the peer's has not come, which is all this asks for.
        r = SSL_shutdown(ssl_);
        if (r == 0)
            r = 1;
        break;
    }
    if (r > 0) {
        n = kind == Kind::read || kind == Kind::write ? static_cast<std::size_t>(r) : span.size;
        return Want::done;
    }
    const int error = SSL_get_error(ssl_, r);
    switch (error) {
    case SSL_ERROR_WANT_READ:
        return Want::input;
    case SSL_ERROR_WANT_WRITE:
        // Output never blocks here; what the library wrote goes out and the call is made again.
        if (outputPending())
            return Want::retry;
        ec = asio::ssl::error::unexpected_result;
        return Want::done;
    case SSL_ERROR_ZERO_RETURN:
        ec = asio::error::eof;
        return Want::done;
    case SSL_ERROR_SSL:
    case SSL_ERROR_SYSCALL: {
        const unsigned long code = ERR_get_error();
        ERR_clear_error();
        if (error == SSL_ERROR_SYSCALL && code == 0)
            ec = asio::ssl::error::unspecified_system_error;
        else
            ec = error_code(static_cast<int>(code), asio::error::get_ssl_category());
        return Want::done;
    }
    case SSL_ERROR_NONE:
        return Want::done;
    default:
        ec = asio::ssl::error::unexpected_result;
        return Want::done;
    }
}

} // namespace ostrevo::core
