// An exchange that ends at a stage's word instead of being forwarded (or delivered as received): a local
// answer, a refusal, a reset or a drop, and what the entry then shows.
#pragma once

#include "exchange/Streams.h"
#include "pipeline/Stage.h"
#include "store/Entry.h"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <chrono>

namespace ostrevo::core {

class ExchangeSession;
namespace pipeline {
class ExchangeContext;
}

// Ends the exchange as verdict says; true when the client connection can serve another request. A local
// answer passes the response stages unless responded says they have run.
template <class Stream>
boost::asio::awaitable<bool>
endEarly(ExchangeSession& session, Stream& client, boost::beast::flat_buffer& buf, RequestParser& parser,
         pipeline::ExchangeContext& ctx, EntryRecord& rec, bool& inserted, pipeline::Verdict verdict,
         std::chrono::steady_clock::time_point started, bool responded = false);

} // namespace ostrevo::core
