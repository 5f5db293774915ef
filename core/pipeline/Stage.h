// One step of the rule pipeline. An exchange passes its request through the request stages in order, then
// its response (the origin's or a local answer) through the response stages. A stage continues, changes
// the message in the context, or ends the exchange its own way. A stage that waits for someone (a
// paused exchange) simply stays suspended inside onRequest / onResponse.
#pragma once

#include <boost/asio/awaitable.hpp>

namespace ostrevo::core::pipeline {

class ExchangeContext;

enum class Verdict {
    Continue, // on to the next stage
    Answer,   // the context holds a local answer: response stages run, then it is delivered and recorded
    Refuse,   // the context holds a local answer delivered as it is and never recorded
    Drop,     // close without a response; the entry records the context's drop status and text
    Reset,    // reset the client connection; nothing is recorded
};

class Stage {
public:
    virtual ~Stage() = default;

    // Cheap test run before anything else: an idle stage costs the exchange nothing more.
    virtual bool active(const ExchangeContext& ctx) const = 0;
    // Whether this stage must see the whole body of that side before it runs.
    virtual bool needsRequestBody(const ExchangeContext& ctx) const;
    virtual bool needsResponseBody(const ExchangeContext& ctx) const;

    virtual boost::asio::awaitable<Verdict> onRequest(ExchangeContext& ctx);
    virtual boost::asio::awaitable<Verdict> onResponse(ExchangeContext& ctx);
};

} // namespace ostrevo::core::pipeline
