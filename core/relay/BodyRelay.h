// A body passed on as it arrives, with the framing the receiver can read, its first bytes kept for the entry.
#pragma once

#include "relay/Streams.h"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace ostrevo::core {

enum class Framing { length, chunked, untilClose };

struct RelayResult {
    boost::system::error_code readError;
    boost::system::error_code writeError;
    std::uint64_t bodyBytes = 0; // read of the body in all, what captured held at the start included
};

// Sends the head, what captured already holds, then the rest of the body as it arrives, framed as
// framing says. Keeps the first kCapturedBodyBytes in captured. head is the header section as it was
// before the body: a chunked body's trailers are told apart from it and go on only as trailers.
template <bool isRequest, class In, class Out>
boost::asio::awaitable<RelayResult>
relayBody(In& in, boost::beast::flat_buffer& inBuf,
          boost::beast::http::parser<isRequest, boost::beast::http::buffer_body>& p, Out& out,
          Framing framing, std::string& captured, std::vector<char>& scratch,
          const boost::beast::http::fields* head);

} // namespace ostrevo::core
