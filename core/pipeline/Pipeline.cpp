#include "pipeline/Pipeline.h"

#include "pipeline/ExchangeContext.h"
#include "pipeline/stages/BlockStage.h"
#include "pipeline/stages/BreakpointStage.h"
#include "pipeline/stages/HookStage.h"
#include "pipeline/stages/LatencyStage.h"
#include "pipeline/stages/MapLocalStage.h"
#include "pipeline/stages/MapRemoteStage.h"
#include "pipeline/stages/PacketLossStage.h"
#include "pipeline/stages/RewriteStage.h"

namespace ostrevo::core::pipeline {

Pipeline::Pipeline(PausedExchanges& paused, boost::asio::thread_pool::executor_type files,
                   HookThreadSource& hooks) {
    auto& loss = own(std::make_unique<PacketLossStage>());
    auto& block = own(std::make_unique<BlockStage>());
    auto& mapLocal = own(std::make_unique<MapLocalStage>(files));
    auto& mapRemote = own(std::make_unique<MapRemoteStage>());
    auto& rewrite = own(std::make_unique<RewriteStage>());
    auto& hook = own(std::make_unique<HookStage>(hooks));
    auto& breakpoint = own(std::make_unique<BreakpointStage>(paused));
    auto& latency = own(std::make_unique<LatencyStage>());

    admission_ = {&loss, &block};
    request_ = {&mapLocal, &mapRemote, &rewrite, &hook, &breakpoint, &latency};
    response_ = {&rewrite, &hook, &breakpoint};
    connect_ = {&loss, &block, &latency};
    hook_ = &hook;
}

Pipeline::~Pipeline() = default;

Stage& Pipeline::own(std::unique_ptr<Stage> stage) {
    owned_.push_back(std::move(stage));
    return *owned_.back();
}

boost::asio::awaitable<Verdict> Pipeline::runRequest(const std::vector<Stage*>& stages,
                                                     ExchangeContext& ctx) {
    for (Stage* stage : stages) {
        if (!stage->active(ctx))
            continue;
        const Verdict verdict = co_await stage->onRequest(ctx);
        if (verdict != Verdict::Continue)
            co_return verdict;
    }
    co_return Verdict::Continue;
}

boost::asio::awaitable<Verdict> Pipeline::admit(ExchangeContext& ctx) const {
    return runRequest(admission_, ctx);
}

boost::asio::awaitable<Verdict> Pipeline::request(ExchangeContext& ctx) const {
    return runRequest(request_, ctx);
}

boost::asio::awaitable<Verdict> Pipeline::connect(ExchangeContext& ctx) const {
    return runRequest(connect_, ctx);
}

boost::asio::awaitable<Verdict> Pipeline::respond(ExchangeContext& ctx) const {
    for (Stage* stage : response_) {
        if (!stage->active(ctx))
            continue;
        const Verdict verdict = co_await stage->onResponse(ctx);
        if (verdict != Verdict::Continue)
            co_return verdict;
    }
    co_return Verdict::Continue;
}

bool Pipeline::respondsTo(const ExchangeContext& ctx) const {
    for (const Stage* stage : response_)
        if (stage->active(ctx))
            return true;
    return false;
}

// The hook's needs are kept on their own: its response need is asked again after the request stages.
BodyNeeds Pipeline::bodyNeeds(const ExchangeContext& ctx) const {
    BodyNeeds needs;
    needs.requestHook = hook_->needsRequestBody(ctx);
    needs.responseHook = hook_->needsResponseBody(ctx);
    for (const Stage* stage : request_)
        if (stage != hook_ && stage->active(ctx) && stage->needsRequestBody(ctx))
            needs.requestStages = true;
    for (const Stage* stage : response_)
        if (stage != hook_ && stage->active(ctx) && stage->needsResponseBody(ctx))
            needs.responseStages = true;
    return needs;
}

bool Pipeline::hookNeedsResponseBody(const ExchangeContext& ctx) const {
    return hook_->needsResponseBody(ctx);
}

} // namespace ostrevo::core::pipeline
