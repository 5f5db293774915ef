// The ordered stages every exchange passes, built once per listener.
#pragma once

#include "pipeline/BodyPolicy.h"
#include "pipeline/Stage.h"

#include <boost/asio/thread_pool.hpp>

#include <memory>
#include <vector>

namespace ostrevo::core {
class PausedExchanges;
} // namespace ostrevo::core

namespace ostrevo::core::pipeline {

class HookThreadSource;

class Pipeline {
public:
    // What the stages that wait on others use: paused exchanges, the blocking pool for files, hook threads.
    Pipeline(PausedExchanges& paused, boost::asio::thread_pool::executor_type files, HookThreadSource& hooks);
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Before the entry exists: what may drop or refuse a request unseen (packet loss, block).
    boost::asio::awaitable<Verdict> admit(ExchangeContext& ctx) const;
    // The entry exists: the stages that answer, retarget, edit or pause, up to the latency before forwarding.
    boost::asio::awaitable<Verdict> request(ExchangeContext& ctx) const;
    // The response before delivery (also a local answer).
    boost::asio::awaitable<Verdict> respond(ExchangeContext& ctx) const;
    // A CONNECT: packet loss, block, latency.
    boost::asio::awaitable<Verdict> connect(ExchangeContext& ctx) const;

    // Whether any response stage is active: when none is, the response goes out without a detour.
    bool respondsTo(const ExchangeContext& ctx) const;
    // What the stages need of whole bodies in this exchange, asked before the request body is read.
    BodyNeeds bodyNeeds(const ExchangeContext& ctx) const;
    // Asked again once the request went out as the stages left it: whether the script hook may act on
    // the response is known only then.
    bool hookNeedsResponseBody(const ExchangeContext& ctx) const;

private:
    Stage& own(std::unique_ptr<Stage> stage);
    static boost::asio::awaitable<Verdict> runRequest(const std::vector<Stage*>& stages,
                                                      ExchangeContext& ctx);

    std::vector<std::unique_ptr<Stage>> owned_;
    std::vector<Stage*> admission_;
    std::vector<Stage*> request_;
    std::vector<Stage*> response_;
    std::vector<Stage*> connect_;
    const Stage* hook_ = nullptr;
};

} // namespace ostrevo::core::pipeline
