// Reading and writing whole messages and heads on either kind of stream: error answers, bodies read up to
// a limit, bodies sent with their length, the response head past interim answers.
#pragma once

#include "base/ScratchBuffer.h"
#include "http/Heads.h"
#include "relay/Streams.h"

#include "store/Entry.h"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/system/error_code.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrevo::core {

struct Upstream;

// Writes a plain-text error answer; recorded (when given) gets what was sent. The reason phrase is the
// status's own unless one is given. Without keepAlive, a TLS connection's closing alert goes with it.
template <class Stream>
boost::asio::awaitable<boost::system::error_code>
writeError(Stream& client, int status, std::string_view body, bool keepAlive, RecordedResponse* recorded,
           std::string_view reason = {});

// Reads body bytes into out until the message ends or out holds at least limit bytes.
template <bool isRequest, class Stream>
boost::asio::awaitable<boost::system::error_code>
readBody(Stream& in, boost::beast::flat_buffer& buf,
         HttpParser<isRequest, boost::beast::http::buffer_body>& p, std::string& out, std::size_t limit,
         ScratchBuffer& scratch);

// Sends a message whose body was read whole, with Content-Length framing: head and body in one write, the
// head built in headScratch (which the caller keeps from one message to the next). The last message on a TLS
// connection (last) carries the closing alert in its final socket write. With withLength, the head goes out
// with the body's length in place of its own framing fields, as if set on it, and msg is left as it is.
template <bool isRequest, class Stream>
boost::asio::awaitable<boost::system::error_code>
writeWhole(Stream& out, HttpMessage<isRequest, boost::beast::http::buffer_body>& msg, const std::string& body,
           bool headOnly, std::string& headScratch, bool last = false, bool withLength = false);

// writeWhole in two steps, so that a message the socket takes whole costs no coroutine: writeWholeNow sends
// it at once where it can (a plain socket) and is true when that ended the write (ec tells how); otherwise
// writeWholeRest, given the same arguments and sent, sends what is left. A request goes out with target in
// its start line when one is given, the head's own otherwise.
template <bool isRequest, class Stream>
bool writeWholeNow(Stream& out, HttpMessage<isRequest, boost::beast::http::buffer_body>& msg,
                   const std::string& body, bool headOnly, std::string& headScratch, bool withLength,
                   boost::system::error_code& ec, std::size_t& sent, std::string_view target = {});
template <bool isRequest, class Stream>
boost::asio::awaitable<boost::system::error_code>
writeWholeRest(Stream& out, HttpMessage<isRequest, boost::beast::http::buffer_body>& msg,
               const std::string& body, bool headOnly, std::string& headScratch, bool last, bool withLength,
               std::size_t sent, std::string_view target = {});

// The response head, past any interim (1xx) answers, which are the engine's own business with the client;
// interim (when given) is set once one came.
template <class Stream>
boost::asio::awaitable<boost::system::error_code> readResponseHead(Stream& stream, Upstream& up,
                                                                   std::optional<ResponseParser>& rp,
                                                                   bool headRequest, bool* interim = nullptr);

void freshResponseParser(std::optional<ResponseParser>& rp, bool headRequest);

// A Content-Length body that is entirely in the read buffer already: nothing to wait for.
bool lengthAlreadyBuffered(const RequestParser& p, const boost::beast::flat_buffer& buf);
bool lengthAlreadyBuffered(const ResponseParser& p, const boost::beast::flat_buffer& buf);

// Parses into out a Content-Length body that lengthAlreadyBuffered found whole in buf: no I/O, no waiting.
template <bool isRequest>
boost::system::error_code takeBufferedBody(HttpParser<isRequest, boost::beast::http::buffer_body>& p,
                                           boost::beast::flat_buffer& buf, std::string& out);

// A message the peer framed wrongly (as opposed to one cut short).
bool isMalformed(const boost::system::error_code& ec);

} // namespace ostrevo::core
