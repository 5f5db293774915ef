// The rules in force: one immutable snapshot of every kind, swapped whole when a set changes. Readers
// take current() once per exchange and keep it; pointers returned below live as long as that snapshot.
#pragma once

#include "rules/BlockRule.h"
#include "rules/BreakpointRule.h"
#include "rules/MapLocalRule.h"
#include "rules/MapRemoteRule.h"
#include "rules/RequestView.h"
#include "rules/RewriteRule.h"
#include "rules/ScriptScope.h"

#include "ostrevo_core.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace ostrevo::core::rules {

struct CompiledRules {
    std::shared_ptr<const std::vector<BlockRule>> block;
    std::shared_ptr<const std::vector<MapLocalRule>> mapLocal;
    std::shared_ptr<const std::vector<MapRemoteRule>> mapRemote;
    std::shared_ptr<const std::vector<RewriteRule>> rewrite;
    std::shared_ptr<const std::vector<BreakpointRule>> breakpoints;
    // Where the enabled scripts act; null: every exchange goes to a registered hook.
    std::shared_ptr<const std::vector<ScriptScope>> scripts;
    ostrevo_script_request_hook requestHook = nullptr;
    ostrevo_script_response_hook responseHook = nullptr;
    // Throttling: the wait before forwarding and the share of requests dropped.
    std::uint64_t latencyMs = 0;
    std::uint64_t lossPercent = 0;

    CompiledRules(); // every set empty, no hooks, no throttling
};

class RuleSnapshot {
public:
    RuleSnapshot() : current_(std::make_shared<const CompiledRules>()) {}
    std::shared_ptr<const CompiledRules> current() const { return current_.load(std::memory_order_acquire); }
    // Writers serialise among themselves; this swaps one kind and keeps the others.
    template <class F> void update(F&& change) {
        auto next = std::make_shared<CompiledRules>(*current());
        change(*next);
        current_.store(std::move(next), std::memory_order_release);
    }

private:
    std::atomic<std::shared_ptr<const CompiledRules>> current_;
};

// First enabled block rule whose pattern and method match.
const BlockRule* firstBlockRule(const CompiledRules& rules, const RequestView& request);

// First Map Local rule that answers; bodyText absent when the body is empty or not UTF-8.
const MapLocalRule* firstMapLocalRule(const CompiledRules& rules, const RequestView& request,
                                      std::optional<std::string_view> bodyText);

// First Map Remote rule whose source takes the request.
const MapRemoteRule* firstMapRemoteRule(const CompiledRules& rules, const RequestView& request);

// Every enabled rewrite rule whose pattern and method match, in list order.
template <class F> void forEachRewriteRule(const CompiledRules& rules, const RequestView& request, F&& f) {
    for (const auto& rule : *rules.rewrite)
        if (rule.enabled && rule.method.matches(request.method) && rule.url.matches(request.target()))
            f(rule);
}

// The first rule that would have paused a recorded exchange at either stage.
const BreakpointRule* wouldBreak(const CompiledRules& rules, const rulematch::RecordedExchange& exchange);

} // namespace ostrevo::core::rules
