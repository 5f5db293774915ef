#include "pipeline/stages/MapRemoteStage.h"

#include "pipeline/ExchangeContext.h"
#include "rulematch/Text.h"

#include <boost/beast/http/field.hpp>

namespace ostrevo::core::pipeline {

bool MapRemoteStage::active(const ExchangeContext& ctx) const {
    return !ctx.rules().mapRemote->empty();
}

boost::asio::awaitable<Verdict> MapRemoteStage::onRequest(ExchangeContext& ctx) {
    const auto* rule = rules::firstMapRemoteRule(ctx.rules(), ctx.view());
    if (!rule)
        co_return Verdict::Continue;
    const ExchangeTarget& old = ctx.target();
    ExchangeTarget next = old;
    next.scheme = rule->https ? "https" : "http";
    next.host = text::lowered(rule->host);
    if (next.host.find(':') != std::string::npos && !next.host.starts_with('['))
        next.host = "[" + next.host + "]";
    next.port = rule->port;
    next.dialHost = next.host;
    next.dialPort = next.port;
    next.url = next.scheme + "://" + next.authority() + next.originForm;

    // Host follows only when it still names the authority the client asked for.
    auto& request = ctx.request();
    const auto host = text::trimSpaceAndTab(request[boost::beast::http::field::host]);
    if (text::equalsIgnoringCase(host, old.authority()) ||
        text::equalsIgnoringCase(host, old.host + ":" + std::to_string(old.port)))
        request.set(boost::beast::http::field::host, next.authority());
    ctx.retarget(std::move(next));
    co_return Verdict::Continue;
}

} // namespace ostrevo::core::pipeline
