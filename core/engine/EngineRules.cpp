// The engine's rule sets: typed and compiled when set; the pipeline reads the compiled snapshot.
#include "engine/Engine.h"

#include "base/Log.h"
#include "engine/EngineState.h"

#include "breakpoints/PausedExchanges.h"
#include "rules/RuleJson.h"
#include "rules/RuleSetKinds.h"
#include "tls/AtomicFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace ostrevo::core {

using json = nlohmann::json;

namespace {
RuleSets& ruleSets(EngineState& state) {
    return *state.rules;
}
} // namespace

namespace {

std::string rulesArray(const std::vector<rules::BreakpointRule>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i)
            out += ',';
        out += list[i].json;
    }
    out += ']';
    return out;
}

void publishMappings(RuleSets& r) {
    r.compiled.update([&](rules::CompiledRules& c) {
        c.mapLocal = std::make_shared<const std::vector<rules::MapLocalRule>>(r.mappings);
    });
}

} // namespace

// Callers hold r.mutex. Publishes the compiled list, writes the rules file and queues the rules-changed
// delivery; false when the file could not be written (the change stays in force).
static bool breakpointRulesChanged(EngineState& state, RuleSets& r, bool write) {
    r.compiled.update([&](rules::CompiledRules& c) {
        c.breakpoints = std::make_shared<const std::vector<rules::BreakpointRule>>(r.breakpointRules);
    });
    bool written = true;
    const std::string text = rulesArray(r.breakpointRules);
    if (write && !r.breakpointRulesPath.empty()) {
        if (r.breakpointFileSuspect) {
            renameAsideCorrupt(r.breakpointRulesPath);
            r.breakpointFileSuspect = false;
        }
        std::string error;
        written = writeOwnerOnlyFile(r.breakpointRulesPath, text, &error);
        if (!written)
            log::info("Breakpoints", "could not write " + r.breakpointRulesPath + ": " + error);
    }
    state.notifier->post([&r, text] {
        if (auto cb = r.rulesChanged.load())
            cb(text.c_str());
    });
    return written;
}

std::int32_t Engine::setBreakpointRulesPath(const char* path) {
    if (!path)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    auto& r = ruleSets(*state_);
    std::lock_guard lock(r.mutex);
    r.breakpointRulesPath = path;
    r.breakpointRules.clear();
    r.breakpointFileSuspect = false;
    std::int32_t status = OSTREVO_OK;
    bool missing = false;
    const auto text = readWholeFile(path, &missing);
    if (!text) {
        if (!missing) {
            log::info("Breakpoints", std::string("could not read ") + path);
            r.breakpointFileSuspect = true;
            status = OSTREVO_ERR_IO;
        }
    } else {
        const auto parsed = json::parse(*text, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_array()) {
            log::info("Breakpoints", std::string("rules file is not a rule list: ") + path);
            r.breakpointFileSuspect = true;
        } else {
            for (const auto& element : parsed) {
                if (auto rule = rules::readBreakpointRule(element))
                    r.breakpointRules.push_back(std::move(*rule));
                else {
                    log::info("Breakpoints", "skipped an invalid rule in the rules file");
                    r.breakpointFileSuspect = true;
                }
            }
        }
    }
    breakpointRulesChanged(*state_, r, false);
    return status;
}

void Engine::setRulesChangedCallback(ostrevo_json_callback callback) {
    auto& r = ruleSets(*state_);
    r.rulesChanged = callback;
    if (callback) {
        std::lock_guard lock(r.mutex);
        breakpointRulesChanged(*state_, r, false);
    }
}

void Engine::setActiveBreakpointsCallback(ostrevo_json_callback callback) {
    auto& r = ruleSets(*state_);
    r.activeBreakpoints = callback;
    if (callback)
        state_->paused->activeCallbackRegistered();
}

void Engine::setBreakpointHitCallback(ostrevo_json_callback callback) {
    ruleSets(*state_).breakpointHit = callback;
    if (callback)
        state_->paused->hitCallbackRegistered();
}

std::int32_t Engine::executeBreakpoint(const char* pausedId, const char* requestJson) {
    if (!pausedId)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    return state_->paused->execute(pausedId, requestJson);
}

std::int32_t Engine::executeResponseBreakpoint(const char* pausedId, const char* responseJson) {
    if (!pausedId)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    return state_->paused->executeResponse(pausedId, responseJson);
}

std::int32_t Engine::abortBreakpoint(const char* pausedId) {
    if (!pausedId)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    state_->recorder.flush();
    return state_->paused->abort(pausedId);
}

std::string Engine::allBreakpointRules() const {
    auto& r = ruleSets(*state_);
    std::lock_guard lock(r.mutex);
    return rulesArray(r.breakpointRules);
}

std::int32_t Engine::addBreakpointRule(const char* text) {
    auto j = rules::parseJson(text);
    if (!j)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    auto rule = rules::readBreakpointRule(*j);
    if (!rule)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    auto& r = ruleSets(*state_);
    std::lock_guard lock(r.mutex);
    auto it = std::find_if(r.breakpointRules.begin(), r.breakpointRules.end(),
                           [&](const rules::BreakpointRule& e) { return e.id == rule->id; });
    if (it != r.breakpointRules.end())
        *it = std::move(*rule);
    else
        r.breakpointRules.push_back(std::move(*rule));
    return breakpointRulesChanged(*state_, r, true) ? OSTREVO_OK : OSTREVO_ERR_IO;
}

std::int32_t Engine::removeBreakpointRule(const char* id) {
    if (!id)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    auto& r = ruleSets(*state_);
    std::lock_guard lock(r.mutex);
    const auto removed =
        std::erase_if(r.breakpointRules, [&](const rules::BreakpointRule& e) { return e.id == id; });
    if (removed == 0)
        return OSTREVO_ERR_NOT_FOUND;
    return breakpointRulesChanged(*state_, r, true) ? OSTREVO_OK : OSTREVO_ERR_IO;
}

namespace {

// Bytes of a recorded body given as an array of byte values; a string is taken as its text.
std::optional<std::string> lenientBody(const json& body) {
    if (body.is_string())
        return body.get<std::string>();
    std::string out;
    if (!body.is_array())
        return out;
    out.reserve(body.size());
    for (const auto& b : body) {
        if (!b.is_number_integer())
            return std::nullopt;
        out += static_cast<char>(b.get<std::int64_t>() & 0xFF);
    }
    return out;
}

} // namespace

std::optional<std::string> Engine::breakpointRuleMatchingEntryId(const char* entryId) const {
    if (!entryId)
        return std::nullopt;
    state_->recorder.flush();
    const auto entry = state_->store.find(std::string_view(entryId));
    if (!entry)
        return std::nullopt;
    const auto compiled = ruleSets(*state_).compiled.current();
    const BodyRef requestBody = entry->requestBody();
    const std::string_view body = requestBody.bytes;
    const auto status = entry->hasResponse() ? std::optional<int>(entry->statusCode) : std::nullopt;
    const rulematch::RecordedExchange exchange{entry->method(), entry->url(), entry->host(),
                                               entry->path(),   body,         status};
    if (const auto* rule = rules::wouldBreak(*compiled, exchange))
        return rule->json;
    return std::nullopt;
}

std::optional<std::string> Engine::breakpointRuleMatchingEntry(const char* entryJson) const {
    const auto j = rules::parseJson(entryJson);
    if (!j || !j->is_object())
        return std::nullopt;
    const json* request = rules::present(*j, "request");
    if (!request || !request->is_object())
        return std::nullopt;
    const auto* method = rules::presentString(*request, "method");
    const auto* url = rules::presentString(*request, "url");
    if (!method || !url)
        return std::nullopt;
    const auto* path = rules::presentString(*request, "path");
    const auto* host = rules::presentString(*j, "host");
    const json* rawBody = rules::present(*request, "body");
    const auto body = rawBody ? lenientBody(*rawBody) : std::optional<std::string>(std::string());
    std::optional<int> status;
    if (const json* response = rules::present(*j, "response"); response && response->is_object())
        if (const auto code = rules::presentInt64(*response, "status_code"); code)
            status = static_cast<int>(std::clamp<std::int64_t>(*code, -1, 100000));
    const auto compiled = ruleSets(*state_).compiled.current();
    const std::string requestBody = body.value_or(std::string());
    const rulematch::RecordedExchange exchange{
        *method,     *url,  host ? std::string_view(*host) : "", path ? std::string_view(*path) : "",
        requestBody, status};
    if (const auto* rule = rules::wouldBreak(*compiled, exchange))
        return rule->json;
    return std::nullopt;
}

std::int32_t Engine::clearMappings() {
    auto& r = ruleSets(*state_);
    std::lock_guard lock(r.mutex);
    r.mappings.clear();
    r.mappingsGiven = true;
    publishMappings(r);
    return OSTREVO_OK;
}

std::int32_t Engine::addMapping(const char* text) {
    auto j = rules::parseJson(text);
    if (!j)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    auto mapping = rules::readMapLocalRule(*j);
    if (!mapping)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    auto& r = ruleSets(*state_);
    std::lock_guard lock(r.mutex);
    r.mappingsGiven = true;
    auto it = std::find_if(r.mappings.begin(), r.mappings.end(),
                           [&](const rules::MapLocalRule& m) { return m.id == mapping->id; });
    if (it != r.mappings.end())
        *it = std::move(*mapping);
    else
        r.mappings.push_back(std::move(*mapping));
    publishMappings(r);
    return OSTREVO_OK;
}

std::int32_t Engine::removeMapping(const char* id) {
    if (!id)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    auto& r = ruleSets(*state_);
    std::lock_guard lock(r.mutex);
    if (std::erase_if(r.mappings, [&](const rules::MapLocalRule& m) { return m.id == id; }) == 0)
        return OSTREVO_ERR_NOT_FOUND;
    publishMappings(r);
    return OSTREVO_OK;
}

std::optional<std::string> Engine::allMappings() const {
    auto& r = ruleSets(*state_);
    std::lock_guard lock(r.mutex);
    if (!r.mappingsGiven)
        return std::nullopt;
    std::string out = "[";
    for (std::size_t i = 0; i < r.mappings.size(); ++i) {
        if (i)
            out += ',';
        out += r.mappings[i].json;
    }
    out += ']';
    return out;
}

std::int32_t Engine::setRuleSet(rules::RuleSetKind kind, const char* text) {
    // Read before the lock: a refused set changes nothing and keeps no writer waiting.
    auto fill = rules::readRuleSet(kind, text);
    if (!fill)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    auto& r = ruleSets(*state_);
    std::lock_guard lock(r.mutex);
    r.compiled.update(*fill);
    return OSTREVO_OK;
}

std::shared_ptr<const rules::CompiledRules> Engine::compiledRules() const {
    return ruleSets(*state_).compiled.current();
}

void Engine::setScriptRequestHook(ostrevo_script_request_hook hook) {
    auto& r = ruleSets(*state_);
    std::lock_guard lock(r.mutex);
    r.compiled.update([&](rules::CompiledRules& c) { c.requestHook = hook; });
}

void Engine::setScriptResponseHook(ostrevo_script_response_hook hook) {
    auto& r = ruleSets(*state_);
    std::lock_guard lock(r.mutex);
    r.compiled.update([&](rules::CompiledRules& c) { c.responseHook = hook; });
}

} // namespace ostrevo::core
