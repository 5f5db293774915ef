#include "pipeline/ExchangeContext.h"

#include <boost/beast/http/field.hpp>

namespace ostrevo::core::pipeline {

namespace bhttp = boost::beast::http;

ExchangeContext::ExchangeContext(std::shared_ptr<const rules::CompiledRules> rules,
                                 ClientConnection& connection, ExchangeTarget target, RequestMessage& request,
                                 bool connect)
    : rules_(std::move(rules)), connection_(connection), target_(std::move(target)), request_(request),
      connect_(connect), recordedHost_(target_.host) {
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

void ExchangeContext::retarget(ExchangeTarget target) {
    target_ = std::move(target);
    retargeted_ = true;
    requestChanged_ = true;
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
