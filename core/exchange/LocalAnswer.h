// An exchange that ends at a stage's word instead of being forwarded (or delivered as received): a local
// answer, a refusal, a reset or a drop, and what the entry then shows.
#pragma once

#include "pipeline/Stage.h"
#include "relay/Streams.h"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>

namespace ostrevo::core {

class EntryRecorder;
class ExchangeSession;
namespace pipeline {
class ExchangeContext;
}

// Ends the exchange as verdict says; true when the client connection can serve another request. A local
// answer passes the response stages unless responded says they have run.
template <class Stream>
boost::asio::awaitable<bool> endEarly(ExchangeSession& session, Stream& client,
                                      boost::beast::flat_buffer& buf, RequestParser& parser,
                                      pipeline::ExchangeContext& ctx, EntryRecorder& entry,
                                      pipeline::Verdict verdict, bool responded = false);

} // namespace ostrevo::core
