#include "exchange/MessageIo.h"

#include "base/Limits.h"
#include "http/Wire.h"
#include "relay/ChunkedRead.h"
#include "upstream/Upstream.h"

#include "codec/BodyCodec.h"

#include <boost/asio.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <tuple>

namespace ostrevo::core {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using error_code = boost::system::error_code;

namespace {
constexpr auto tok = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kJoinedTlsBodyBytes = 16 * 1024;

using Parts = std::array<asio::const_buffer, 2>;

// Sends what a plain socket takes at once, without a trip through the reactor: an operation that completes
// at once still goes through the scheduler's queue (a poll of the reactor and a resumption per write).
// Returns the bytes sent; ec holds a failure other than a full socket buffer.
std::size_t sendNow(TcpStream& out, const Parts& parts, error_code& ec) {
    std::array<iovec, 2> iov{};
    for (std::size_t i = 0; i < parts.size(); ++i)
        iov[i] = {const_cast<void*>(parts[i].data()), parts[i].size()};
    msghdr msg{};
    msg.msg_iov = iov.data();
    msg.msg_iovlen = iov.size();
    ssize_t n;
    do
        n = ::sendmsg(out.socket().native_handle(), &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n >= 0)
        return static_cast<std::size_t>(n);
    if (errno != EAGAIN && errno != EWOULDBLOCK)
        ec = error_code(errno, boost::system::system_category());
    return 0;
}

template <bool isRequest>
bool bufferedWhole(const HttpParser<isRequest, http::buffer_body>& p, const beast::flat_buffer& buf) {
    const auto remaining = p.content_length_remaining();
    return !p.chunked() && remaining && *remaining <= buf.size();
}
} // namespace

template <class Stream>
asio::awaitable<error_code> writeError(Stream& client, int status, std::string_view body, bool keepAlive,
                                       RecordedResponse* recorded, std::string_view givenReason) {
    const std::string reason(givenReason.empty() ? codec::reasonPhrase(status) : givenReason);
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    HeaderMap headers{{"Content-Type", "text/plain; charset=utf-8"},
                      {"Content-Length", std::to_string(body.size())},
                      {"Connection", keepAlive ? "keep-alive" : "close"}};
    for (const auto& [n, v] : headers)
        text += n + ": " + v + "\r\n";
    text += "\r\n";
    text += body;
    if (recorded) {
        recorded->statusCode = status;
        recorded->statusText = reason;
        recorded->headers = std::move(headers);
        recorded->body = std::make_shared<const std::string>(body);
        recorded->timestamp = nowMs();
    }
    lowest(client).expires_after(limits::kBodyIdleTimeout);
    if (!keepAlive) {
        client.lingerAtClose();
        if constexpr (std::is_same_v<Stream, TlsStream>)
            client.closeAfterNext(text.size());
    }
    auto [ec, n] = co_await asio::async_write(client, asio::buffer(text), tok);
    co_return ec;
}

template <bool isRequest, class Stream>
asio::awaitable<error_code> readBody(Stream& in, beast::flat_buffer& buf,
                                     HttpParser<isRequest, http::buffer_body>& p, std::string& out,
                                     std::size_t limit, ScratchBuffer& scratch) {
    while (!p.is_done() && out.size() < limit) {
        p.get().body().data = scratch.data();
        p.get().body().size = scratch.size();
        lowest(in).expires_after(limits::kBodyIdleTimeout);
        error_code ec;
        if (p.chunked())
            std::tie(ec, std::ignore) = co_await asyncReadChunked(in, buf, p, tok);
        else
            std::tie(ec, std::ignore) = co_await http::async_read_some(in, buf, p, tok);
        if (ec == http::error::need_buffer)
            ec = {};
        out.append(scratch.data(), scratch.size() - p.get().body().size);
        if (ec)
            co_return ec;
    }
    co_return error_code{};
}

namespace {

// Chunked framing left in place: Beast's serializer encodes the chunks.
template <bool isRequest, class Stream>
asio::awaitable<error_code> writeChunked(Stream& out, HttpMessage<isRequest, http::buffer_body>& msg,
                                         const std::string& body) {
    HttpSerializer<isRequest, http::buffer_body> sr{msg};
    msg.body().data = body.empty() ? nullptr : const_cast<char*>(body.data());
    msg.body().size = body.size();
    msg.body().more = false;
    auto [ec, n] = co_await http::async_write(out, sr, tok);
    co_return ec;
}

} // namespace

namespace {

constexpr std::size_t kNothingSent = static_cast<std::size_t>(-1);

// The message's head in headScratch (with a small body joined to it for TLS), and the parts to send.
template <bool isRequest, class Stream>
Parts wholeParts(HttpMessage<isRequest, http::buffer_body>& msg, const std::string& body, bool headOnly,
                 std::string& headScratch, bool withLength, std::string_view target) {
    headScratch.clear();
    const std::size_t length = body.size();
    if constexpr (isRequest) {
        if (!target.empty())
            wire::appendHead(headScratch, msg, target, withLength ? &length : nullptr);
        else if (withLength)
            wire::appendHead(headScratch, msg, length);
        else
            wire::appendHead(headScratch, msg);
    } else if (withLength) {
        wire::appendHead(headScratch, msg, length);
    } else {
        wire::appendHead(headScratch, msg);
    }
    Parts parts{asio::buffer(headScratch), asio::const_buffer()};
    if (!headOnly && !body.empty()) {
        // A TLS stream writes one buffer per record: a small body joins its head in one record.
        if (std::is_same_v<Stream, TlsStream> && body.size() <= kJoinedTlsBodyBytes) {
            headScratch += body;
            parts[0] = asio::buffer(headScratch);
        } else {
            parts[1] = asio::buffer(body);
        }
    }
    return parts;
}

} // namespace

template <bool isRequest, class Stream>
bool writeWholeNow(Stream& out, HttpMessage<isRequest, http::buffer_body>& msg, const std::string& body,
                   bool headOnly, std::string& headScratch, bool withLength, error_code& ec,
                   std::size_t& sent, std::string_view target) {
    sent = kNothingSent;
    if constexpr (std::is_same_v<Stream, TcpStream>) {
        if (!withLength && msg.chunked() && !headOnly)
            return false;
        const Parts parts =
            wholeParts<isRequest, Stream>(msg, body, headOnly, headScratch, withLength, target);
        sent = sendNow(out, parts, ec);
        return ec || sent == asio::buffer_size(parts);
    } else {
        return false;
    }
}

template <bool isRequest, class Stream>
asio::awaitable<error_code> writeWholeRest(Stream& out, HttpMessage<isRequest, http::buffer_body>& msg,
                                           const std::string& body, bool headOnly, std::string& headScratch,
                                           bool last, bool withLength, std::size_t sent,
                                           std::string_view target) {
    // Only a write that waits for the socket needs the stream's expiry; the next read sets its own.
    lowest(out).expires_after(limits::kBodyIdleTimeout);
    if (sent != kNothingSent) {
        // A plain socket took the head built already, or part of it: the rest goes as it takes it.
        Parts parts{asio::buffer(headScratch), asio::const_buffer()};
        if (!headOnly && !body.empty())
            parts[1] = asio::buffer(body);
        beast::buffers_suffix<Parts> rest(parts);
        rest.consume(sent);
        auto [ec, n] = co_await asio::async_write(out, rest, tok);
        co_return ec;
    }
    if (!withLength && msg.chunked() && !headOnly) {
        // Beast's serializer writes the head from the message itself.
        if constexpr (isRequest) {
            if (!target.empty())
                msg.target(target);
        }
        co_return co_await writeChunked(out, msg, body);
    }
    const Parts parts = wholeParts<isRequest, Stream>(msg, body, headOnly, headScratch, withLength, target);
    if constexpr (std::is_same_v<Stream, TlsStream>) {
        if (last)
            out.closeAfterNext(asio::buffer_size(parts));
        // A head with its small body is one write that the socket mostly takes at once: encrypted and sent
        // here, as a plain socket's is.
        if (parts[1].size() == 0) {
            error_code ec;
            const std::size_t taken = out.writeNow(parts[0].data(), parts[0].size(), ec);
            if (ec || (taken && out.outputPending() == 0))
                co_return ec;
            if (taken) {
                auto [fec, fn] = co_await out.async_write_some(asio::const_buffer(), tok);
                co_return fec;
            }
        }
    }
    beast::buffers_suffix<Parts> rest(parts);
    auto [ec, n] = co_await asio::async_write(out, rest, tok);
    co_return ec;
}

template <bool isRequest, class Stream>
asio::awaitable<error_code> writeWhole(Stream& out, HttpMessage<isRequest, http::buffer_body>& msg,
                                       const std::string& body, bool headOnly, std::string& headScratch,
                                       bool last, bool withLength) {
    error_code ec;
    std::size_t sent = 0;
    if (writeWholeNow(out, msg, body, headOnly, headScratch, withLength, ec, sent))
        co_return ec;
    co_return co_await writeWholeRest(out, msg, body, headOnly, headScratch, last, withLength, sent);
}

namespace {

// A head whose lines end in a bare LF (hand-written servers, shell scripts), complete in buf: its line ends
// become CRLF, as browsers and curl read such a head. False when buf holds no such head's end yet.
bool loosenLineEnds(beast::flat_buffer& buf) {
    const std::string_view bytes(static_cast<const char*>(buf.data().data()), buf.size());
    std::size_t end = std::string_view::npos;
    for (std::size_t at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', at + 1)) {
        const std::size_t next = at + 1;
        if (next < bytes.size() && bytes[next] == '\n') {
            end = next + 1;
            break;
        }
        if (next + 1 < bytes.size() && bytes[next] == '\r' && bytes[next + 1] == '\n') {
            end = next + 2;
            break;
        }
    }
    if (end == std::string_view::npos)
        return false;
    std::string head;
    head.reserve(end + end / 8 + 2);
    for (std::size_t i = 0; i < end; ++i) {
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            head += '\r';
        head += bytes[i];
    }
    head.append(bytes.substr(end));
    buf.consume(buf.size());
    const auto room = buf.prepare(head.size());
    std::memcpy(room.data(), head.data(), head.size());
    buf.commit(head.size());
    return true;
}

// Reads into buf until the parser holds a whole response head: Beast's read of a head, and a head whose
// status line ends in a bare LF made whole first.
template <class Stream>
asio::awaitable<error_code> readHead(Stream& stream, beast::flat_buffer& buf, ResponseParser& rp) {
    enum class Ends { unknown, crlf, lf } ends = Ends::unknown;
    for (;;) {
        if (buf.size() != 0) {
            if (ends == Ends::unknown) {
                const std::string_view bytes(static_cast<const char*>(buf.data().data()), buf.size());
                const auto lf = bytes.find('\n');
                // Only a status line gets the lenient reading: other bytes fail at once, as they did.
                if (!std::string_view("HTTP/").starts_with(bytes.substr(0, 5)))
                    ends = Ends::crlf;
                else if (lf != std::string_view::npos)
                    ends = (lf > 0 && bytes[lf - 1] == '\r') || !bytes.starts_with("HTTP/") ? Ends::crlf
                                                                                            : Ends::lf;
            }
            if (ends == Ends::lf && loosenLineEnds(buf))
                ends = Ends::crlf;
            // The parser reads a head once its line ends are known (or it is past the limit, which it says).
            if (ends == Ends::crlf || buf.size() > limits::kHeadBytes) {
                error_code ec;
                const std::size_t used = rp.put(buf.data(), ec);
                buf.consume(used);
                if (!ec && rp.is_header_done())
                    co_return ec;
                if (ec && ec != http::error::need_more)
                    co_return ec;
                if (!ec && used != 0)
                    continue;
            }
        }
        const std::size_t room = beast::read_size(buf, 65536);
        if (room == 0)
            co_return http::error::buffer_overflow;
        auto [ec, n] = co_await stream.async_read_some(buf.prepare(room), tok);
        buf.commit(n);
        if (ec == asio::error::eof) {
            if (buf.size() == 0 && !rp.got_some())
                co_return http::error::end_of_stream;
            // What came is read as it is: a head cut short, or one with bare line ends never finished.
            if (buf.size() != 0) {
                error_code putError;
                buf.consume(rp.put(buf.data(), putError));
                if (putError && putError != http::error::need_more)
                    co_return putError;
                if (!putError && rp.is_header_done())
                    co_return putError;
            }
            co_return http::error::partial_message;
        }
        if (ec)
            co_return ec;
    }
}

} // namespace

template <class Stream>
asio::awaitable<error_code> readResponseHead(Stream& stream, Upstream& up, std::optional<ResponseParser>& rp,
                                             bool headRequest, bool* interimSeen) {
    for (;;) {
        const error_code ec = co_await readHead(stream, up.buffer, *rp);
        const int interim = ec ? 0 : rp->get().result_int();
        if (interim >= 100 && interim < 200 && interim != 101) {
            if (interimSeen)
                *interimSeen = true;
            freshResponseParser(rp, headRequest);
            continue;
        }
        co_return ec;
    }
}

void freshResponseParser(std::optional<ResponseParser>& rp, bool headRequest) {
    rp.emplace();
    rp->header_limit(static_cast<std::uint32_t>(limits::kHeadBytes));
    rp->body_limit(boost::none);
    if (headRequest)
        rp->skip(true);
}

bool lengthAlreadyBuffered(const RequestParser& p, const beast::flat_buffer& buf) {
    return bufferedWhole(p, buf);
}

bool lengthAlreadyBuffered(const ResponseParser& p, const beast::flat_buffer& buf) {
    return bufferedWhole(p, buf);
}

template <bool isRequest>
error_code takeBufferedBody(HttpParser<isRequest, http::buffer_body>& p, beast::flat_buffer& buf,
                            std::string& out) {
    const auto start = out.size();
    const auto remaining = static_cast<std::size_t>(p.content_length_remaining().value_or(0));
    out.resize(start + remaining);
    auto& body = p.get().body();
    body.data = out.data() + start;
    body.size = remaining;
    error_code ec;
    while (!p.is_done() && buf.size()) {
        const auto used = p.put(buf.data(), ec);
        buf.consume(used);
        if (ec == http::error::need_buffer)
            ec = {};
        if (ec || used == 0)
            break;
    }
    out.resize(out.size() - body.size);
    return ec;
}

bool isMalformed(const error_code& ec) {
    return &ec.category() == &http::make_error_code(http::error::bad_chunk).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message &&
           ec != http::error::need_buffer;
}

template asio::awaitable<error_code> writeError(TcpStream&, int, std::string_view, bool, RecordedResponse*,
                                                std::string_view);
template asio::awaitable<error_code> writeError(TlsStream&, int, std::string_view, bool, RecordedResponse*,
                                                std::string_view);
template asio::awaitable<error_code> readBody(TcpStream&, beast::flat_buffer&, RequestParser&, std::string&,
                                              std::size_t, ScratchBuffer&);
template asio::awaitable<error_code> readBody(TlsStream&, beast::flat_buffer&, RequestParser&, std::string&,
                                              std::size_t, ScratchBuffer&);
template asio::awaitable<error_code> readBody(TcpStream&, beast::flat_buffer&, ResponseParser&, std::string&,
                                              std::size_t, ScratchBuffer&);
template asio::awaitable<error_code> readBody(TlsStream&, beast::flat_buffer&, ResponseParser&, std::string&,
                                              std::size_t, ScratchBuffer&);
template error_code takeBufferedBody(RequestParser&, beast::flat_buffer&, std::string&);
template error_code takeBufferedBody(ResponseParser&, beast::flat_buffer&, std::string&);
template bool writeWholeNow(TcpStream&, HttpRequest<http::buffer_body>&, const std::string&, bool,
                            std::string&, bool, error_code&, std::size_t&, std::string_view);
template asio::awaitable<error_code> writeWholeRest(TcpStream&, HttpRequest<http::buffer_body>&,
                                                    const std::string&, bool, std::string&, bool, bool,
                                                    std::size_t, std::string_view);
template bool writeWholeNow(TcpStream&, HttpResponse<http::buffer_body>&, const std::string&, bool,
                            std::string&, bool, error_code&, std::size_t&, std::string_view);
template asio::awaitable<error_code> writeWholeRest(TcpStream&, HttpResponse<http::buffer_body>&,
                                                    const std::string&, bool, std::string&, bool, bool,
                                                    std::size_t, std::string_view);
template bool writeWholeNow(TlsStream&, HttpRequest<http::buffer_body>&, const std::string&, bool,
                            std::string&, bool, error_code&, std::size_t&, std::string_view);
template asio::awaitable<error_code> writeWholeRest(TlsStream&, HttpRequest<http::buffer_body>&,
                                                    const std::string&, bool, std::string&, bool, bool,
                                                    std::size_t, std::string_view);
template bool writeWholeNow(TlsStream&, HttpResponse<http::buffer_body>&, const std::string&, bool,
                            std::string&, bool, error_code&, std::size_t&, std::string_view);
template asio::awaitable<error_code> writeWholeRest(TlsStream&, HttpResponse<http::buffer_body>&,
                                                    const std::string&, bool, std::string&, bool, bool,
                                                    std::size_t, std::string_view);
template asio::awaitable<error_code> writeWhole(TcpStream&, HttpRequest<http::buffer_body>&,
                                                const std::string&, bool, std::string&, bool, bool);
template asio::awaitable<error_code> writeWhole(TlsStream&, HttpRequest<http::buffer_body>&,
                                                const std::string&, bool, std::string&, bool, bool);
template asio::awaitable<error_code> writeWhole(TcpStream&, HttpResponse<http::buffer_body>&,
                                                const std::string&, bool, std::string&, bool, bool);
template asio::awaitable<error_code> writeWhole(TlsStream&, HttpResponse<http::buffer_body>&,
                                                const std::string&, bool, std::string&, bool, bool);
template asio::awaitable<error_code> readResponseHead(TcpStream&, Upstream&, std::optional<ResponseParser>&,
                                                      bool, bool*);
template asio::awaitable<error_code> readResponseHead(TlsStream&, Upstream&, std::optional<ResponseParser>&,
                                                      bool, bool*);

} // namespace ostrevo::core
