#include "pipeline/ExchangeContext.h"

#include "http/Wire.h"
#include "rulematch/Text.h"

#include <boost/beast/http/field.hpp>

namespace ostrevo::core::pipeline {

namespace bhttp = boost::beast::http;

ExchangeContext::ExchangeContext(std::shared_ptr<const rules::CompiledRules> rules,
                                 ClientSide& client, ExchangeTarget&& target, RequestMessage& request, bool connect)
    : rules_(std::move(rules)), client_(client), target_(std::move(target)), request_(request),
      connect_(connect) {
    if (connect_)
        connectUrl_ = rules::connectUrl(target_.host, target_.port);
}

std::string_view ExchangeContext::method() const {
    return request_.method_string();
}

rules::RequestView ExchangeContext::view() const {
    if (connect_)
        return {"CONNECT", connectUrl_, target_.host, "/", target_.scheme, target_.port};
    return {method(), target_.url, target_.host, target_.originForm, target_.scheme, target_.port};
}

const rules::RuleMatches& ExchangeContext::matches() const {
    if (!matches_) {
        if (connect_)
            matches_.emplace();
        else
            matches_ = rules::findRuleMatches(*rules_, view());
    }
    return *matches_;
}

void ExchangeContext::setMethod(std::string_view method) {
    request_.method_string(method);
    matches_.reset();
}

void ExchangeContext::retarget(ExchangeTarget target) {
    target_ = std::move(target);
    matches_.reset();
    retargeted_ = true;
    requestChanged_ = true;
}

bool ExchangeContext::retargetTo(std::string_view url) {
    const std::string lowered = text::lowered(url.substr(0, 8));
    const bool http = lowered.starts_with("http://");
    if (!http && !lowered.starts_with("https://"))
        return false;
    ExchangeTarget next = target_;
    next.scheme = http ? "http" : "https";
    const auto rest = url.substr(http ? 7 : 8);
    const auto slash = rest.find_first_of("/?#");
    const auto authority = wire::parseAuthority(rest.substr(0, slash), http ? 80 : 443);
    if (!authority.ok)
        return false;
    next.host = authority.host;
    next.port = authority.port;
    std::string origin(slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash));
    if (const auto hash = origin.find('#'); hash != std::string::npos)
        origin.erase(hash);
    if (origin.empty() || origin[0] != '/')
        origin.insert(origin.begin(), '/');
    next.originForm = std::move(origin);
    next.url = std::string(url);
    next.dialHost = next.host;
    next.dialPort = next.port;
    const auto host = text::trimSpaceAndTab(request_[bhttp::field::host]);
    if (text::equalsIgnoringCase(host, target_.authority()) ||
        text::equalsIgnoringCase(host, target_.host + ":" + std::to_string(target_.port)))
        request_.set(bhttp::field::host, next.authority());
    retarget(std::move(next));
    return true;
}

void ExchangeContext::setResponse(ResponseMessage* response, std::string* wholeBody) {
    response_ = response;
    responseBody_ = wholeBody;
}

void ExchangeContext::answer(int status, std::string_view reason, std::string body) {
    answer_.emplace();
    answer_->result(static_cast<unsigned>(status));
    answer_->reason(reason);
    answer_->version(11);
    answer_->set(bhttp::field::content_length, std::to_string(body.size()));
    answerBody_ = std::move(body);
    setResponse(&*answer_, &answerBody_);
}

void ExchangeContext::dropWith(int status, std::string text) {
    dropStatus_ = status;
    dropText_ = std::move(text);
}

} // namespace ostrevo::core::pipeline
