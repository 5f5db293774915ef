// A body passed on as it arrives, with the framing the receiver can read, its first bytes kept for the entry.
#pragma once

#include "base/ScratchBuffer.h"
#include "http/Heads.h"
#include "relay/Streams.h"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ostrevo::core {

enum class Framing { length, chunked, untilClose };

struct RelayResult {
    boost::system::error_code readError;
    boost::system::error_code writeError;
    std::uint64_t bodyBytes = 0; // read of the body in all, what captured held at the start included
};

// Told of the capture as it grows, so a body that keeps arriving shows what came so far: at most once per
// interval, the first time after interval, or at its first bytes for a stream by nature (events come
// seconds apart). The bytes are valid only during the call.
struct RelayProgress {
    std::chrono::milliseconds interval{500};
    bool fromFirstBytes = false;
    std::function<void(const char* captured, std::size_t size)> grown;
};

// Sends the head, what captured already holds, then the rest of the body as it arrives, framed as
// framing says. Keeps the first kCapturedBodyBytes in captured. head is the header section as it was
// before the body: a chunked body's trailers are told apart from it and go on only as trailers. When the
// message ends the connection (endsConnection), TLS's closing alert leaves with its final bytes, in the same
// socket write, wherever the end is known by then.
template <bool isRequest, class In, class Out>
boost::asio::awaitable<RelayResult>
relayBody(In& in, boost::beast::flat_buffer& inBuf, HttpParser<isRequest, boost::beast::http::buffer_body>& p,
          Out& out, Framing framing, std::string& captured, ScratchBuffer& scratch, const HeaderFields* head,
          const RelayProgress* progress = nullptr, bool endsConnection = false);

} // namespace ostrevo::core
