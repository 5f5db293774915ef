// What the stages of one exchange see and change: the rules taken once, the request as it will be
// forwarded, the response once there is one, and what a stage decided instead of forwarding.
#pragma once

#include "http/Heads.h"
#include "pipeline/ClientSide.h"
#include "pipeline/ExchangeTarget.h"
#include "rules/CompiledRules.h"
#include "rules/RuleMatches.h"

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/message.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ostrevo::core {
struct EntryRecord;
} // namespace ostrevo::core

namespace ostrevo::core::pipeline {

using RequestMessage = HttpRequest<boost::beast::http::buffer_body>;
using ResponseMessage = HttpResponse<boost::beast::http::buffer_body>;

class ExchangeContext {
public:
    // The target is moved in once: its strings are not handed on by value through each constructor.
    ExchangeContext(std::shared_ptr<const rules::CompiledRules> rules, ClientSide& client,
                    ExchangeTarget&& target, RequestMessage& request, bool connect);

    // The rules in force, one snapshot for the whole exchange.
    const rules::CompiledRules& rules() const { return *rules_; }
    bool isConnect() const { return connect_; }

    // -- the client: waits that end when it leaves ---------------------------------------------------------
    boost::asio::awaitable<bool> sleepUnlessClientLeaves(std::chrono::milliseconds ms) const {
        return client_.sleepUnlessClientLeaves(ms);
    }
    bool watchesClient() const { return client_.watchesClient(); }
    boost::asio::awaitable<void> untilClientGone() const { return client_.untilClientGone(); }

    // -- request: the head as it will be forwarded ---------------------------------------------------------
    RequestMessage& request() const { return request_; }
    std::string_view method() const;
    const ExchangeTarget& target() const { return target_; }
    // What the matchers see; views into this context, valid until the next change.
    rules::RequestView view() const;
    // The rewrite and breakpoint rules matching the request as it stands: found on first use, found again
    // after a retarget or a method change. Empty for a CONNECT.
    const rules::RuleMatches& matches() const;
    // Changes the method; the rules are matched anew.
    void setMethod(std::string_view method);
    // The whole body once read; nullptr while the body is relayed as it arrives (or not read yet).
    const std::string* requestBody() const { return requestBody_.get(); }
    const std::shared_ptr<const std::string>& sharedRequestBody() const { return requestBody_; }
    // A stage replacing a buffered body also marks the request changed; it then goes out with its length.
    void setRequestBody(std::shared_ptr<const std::string> body) { requestBody_ = std::move(body); }

    // Sends the request elsewhere; the exchange connects to the new target and guards against loops.
    void retarget(ExchangeTarget target);
    // Retargets to an absolute http or https url (false, nothing changed, for anything else). Host follows
    // only when it still names the old authority.
    bool retargetTo(std::string_view url);
    bool retargeted() const { return retargeted_; }
    // A stage that edits the request head says so, and the entry is updated to what is forwarded.
    void markRequestChanged() { requestChanged_ = true; }
    bool requestChanged() const { return requestChanged_; }

    // -- response: the origin's or a local answer ----------------------------------------------------------
    ResponseMessage* response() const { return response_; }
    // The whole body when it was read before the response stages, else nullptr.
    std::string* responseBody() const { return responseBody_; }
    void setResponse(ResponseMessage* response, std::string* wholeBody);

    // -- outcomes a stage leaves instead of forwarding -----------------------------------------------------
    // A local answer (Content-Length framing); it becomes the response the later stages see.
    void answer(int status, std::string_view reason, std::string body);
    bool answered() const { return answer_.has_value(); }
    ResponseMessage& answerMessage() { return *answer_; }
    const std::string& answerBody() const { return answerBody_; }

    // What the entry records when a stage drops the exchange.
    void dropWith(int status, std::string text);
    int dropStatus() const { return dropStatus_; }
    const std::string& dropText() const { return dropText_; }

    // The entry's sequence number ("e" + it is the entry id); the entry is in the store from the request
    // stages on.
    std::uint64_t entrySeq = 0;
    // When the request head arrived (ms since 1970), as the entry records it.
    std::uint64_t receivedAt = 0;
    // Brings the stored entry up to date with the exchange (the request as it stands, and the response
    // once there is one), publishes it and returns it; a stage that ends the exchange may replace it.
    std::function<EntryRecord&()> publishEntry;
    // Marks for the entry.
    bool mapLocal = false;
    bool breakpointUserAbort = false;

private:
    std::shared_ptr<const rules::CompiledRules> rules_;
    ClientSide& client_;
    ExchangeTarget target_;
    RequestMessage& request_;
    bool connect_ = false;
    std::string connectUrl_; // what a CONNECT is matched as
    std::shared_ptr<const std::string> requestBody_;
    bool retargeted_ = false;
    bool requestChanged_ = false;
    mutable std::optional<rules::RuleMatches> matches_;

    ResponseMessage* response_ = nullptr;
    std::string* responseBody_ = nullptr;
    std::optional<ResponseMessage> answer_;
    std::string answerBody_;
    int dropStatus_ = 0;
    std::string dropText_;
};

} // namespace ostrevo::core::pipeline
