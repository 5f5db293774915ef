// The next piece of a chunked body, read as Beast's read_some reads it, except that the framing line the
// parser waits on is looked at first: Beast skips a lone LF while it looks for a CRLF, so a chunk-size line
// ended by LF alone would wait for more bytes until the time-out instead of being refused.
#pragma once

#include "base/Limits.h"

#include <boost/asio/append.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/coroutine.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include <string_view>

namespace ostrevo::core {

// Bytes a chunked parser could not make progress with: true when they hold a line ended by LF alone, or more
// than any framing line may take. Such a parser only ever stops on a framing line (chunk size, the CRLF after
// a chunk, trailers), so every LF there must follow a CR.
inline bool waitsOnBadChunkLine(std::string_view bytes) {
    if (bytes.size() > limits::kHeadBytes)
        return true;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            return true;
    return false;
}

template <class Stream, class Parser> struct ReadChunkedOp {
    Stream& in;
    boost::beast::flat_buffer& buf;
    Parser& p;
    std::size_t used = 0;
    bool waited = false;
    boost::asio::coroutine coro;

    template <class Self> void operator()(Self& self, boost::system::error_code ec = {}, std::size_t n = 0) {
        namespace http = boost::beast::http;
        BOOST_ASIO_CORO_REENTER(coro) {
            for (;;) {
                if (buf.size()) {
                    const auto took = p.put(buf.data(), ec);
                    buf.consume(took);
                    used += took;
                    if (ec != http::error::need_more)
                        break;
                    ec = {};
                    if (waitsOnBadChunkLine({static_cast<const char*>(buf.data().data()), buf.size()})) {
                        ec = http::error::bad_line_ending;
                        break;
                    }
                }
                BOOST_ASIO_CORO_YIELD in.async_read_some(buf.prepare(boost::beast::read_size(buf, 65536)),
                                                         std::move(self));
                waited = true;
                buf.commit(n);
                if (ec == boost::asio::error::eof) {
                    ec = {};
                    p.put_eof(ec);
                    if (!ec)
                        ec = http::error::end_of_stream;
                    break;
                }
                if (ec)
                    break;
            }
            if (!waited) {
                // Done without waiting: completes through the executor, as an operation must.
                BOOST_ASIO_CORO_YIELD boost::asio::post(in.get_executor(),
                                                        boost::asio::append(std::move(self), ec, used));
            }
            self.complete(ec, used);
        }
    }
};

// Completes with (error, bytes of buf the parser took); need_buffer when the body buffer is full.
template <class Stream, class Parser, class Token>
auto asyncReadChunked(Stream& in, boost::beast::flat_buffer& buf, Parser& p, Token&& token) {
    return boost::asio::async_compose<Token, void(boost::system::error_code, std::size_t)>(
        ReadChunkedOp<Stream, Parser>{in, buf, p}, token, in);
}

} // namespace ostrevo::core
