#pragma once

#include "Scripts/ScriptMessage.h"
#include "Scripts/ScriptRule.h"
#include "Scripts/ScriptRuleProblem.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class ScriptWatchdog;

// The JavaScript side of the script rules: one engine per rule, made on first use and kept until the rule
// changes, and the calls into its modifyRequest/modifyResponse, each one unit under the time limit. Scripts
// see the ECMAScript built-ins, log and console only. Used on one thread only (the script queue, which owns
// the engines), apart from the time limit.
class ScriptEngine {
public:
    // What the engine asks of the rule list it serves.
    struct Owner {
        // The number of the list's current change; a context made now is made under it.
        std::function<std::uint64_t()> currentChange;
        // A context made under madeAt was dropped since by a change of its rule (or of all).
        std::function<bool(const QString& id, std::uint64_t madeAt)> isStale;
        // What happened when a rule's context ran, for the panel.
        std::function<void(const QString& id, std::uint64_t madeAt, const ScriptRuleProblem& problem)> report;
    };

    ScriptEngine(std::chrono::milliseconds limit, Owner owner);
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    std::chrono::milliseconds timeLimit() const;
    void setTimeLimit(std::chrono::milliseconds limit);

    // What the rule's modifyRequest/modifyResponse made of the message; nothing when it has none, failed,
    // gave nothing back or was stopped.
    std::optional<JSRequest> modifyRequest(const ScriptRule& rule, const JSRequest& request);
    std::optional<JSResponse> modifyResponse(const ScriptRule& rule, const JSRequest& request,
                                             const JSResponse& response);

    // Frees the stale contexts of the rule id (nullopt: of every rule).
    void dropStale(const std::optional<QString>& id);
    // Engines must die on the thread that made them: the owner calls this there before it lets go.
    void clear();

private:
    struct Context;
    Context& contextFor(const ScriptRule& rule);
    // The call itself and the reading of its result: one unit under the time limit.
    static std::optional<JSRequest> modifyRequestIn(Context& ctx, const JSRequest& request);
    static std::optional<JSResponse> modifyResponseIn(Context& ctx, const JSRequest& request,
                                                      const JSResponse& response);
    // Runs unit under the watchdog; false when the limit stopped it, which retires the context.
    bool guarded(Context& context, const std::function<void()>& unit);
    void reportRunProblem(const Context& context, const QString& message, bool stopped);

    Owner owner_;
    std::unique_ptr<ScriptWatchdog> watchdog_;
    std::map<QString, std::unique_ptr<Context>> contexts_;
};
