// The breakpoint matcher the engine pauses exchanges with and the application marks its rows with.
#include "rulematch/BreakpointMatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace ostrevo::rulematch;

namespace {

BreakpointMatchRule armed(std::function<void(BreakpointMatchRule&)> conditions, bool onRequest = true,
                          bool onResponse = false) {
    BreakpointMatchRule rule;
    rule.enabled = true;
    rule.onRequest = onRequest;
    rule.onResponse = onResponse;
    conditions(rule);
    return rule;
}

RecordedExchange get(std::string_view url, std::string_view host, std::string_view path,
                     std::optional<int> status = 200, std::string_view body = {}) {
    return {"GET", url, host, path, body, status};
}

} // namespace

TEST(BreakpointMatch, RulesPauseTheExchangesTheirConditionsHold) {
    const struct {
        const char* what;
        BreakpointMatchRule rule;
        RecordedExchange exchange;
        bool pauses;
    } cases[] = {
        {"url text anywhere in the url, letters folded", armed([](auto& r) { r.url.emplace("API.test/v1"); }),
         get("https://api.test/v1/items", "api.test", "/v1/items"), true},
        {"url glob over host and path", armed([](auto& r) { r.url.emplace("api.test/*/items"); }),
         get("https://api.test/v1/items", "api.test", "/v1/items"), true},
        {"url glob must cover the whole text", armed([](auto& r) { r.url.emplace("api.test/*/x"); }),
         get("https://api.test/v1/items", "api.test", "/v1/items"), false},
        {"regular expression", armed([](auto& r) { r.url.emplace("re:/v[0-9]+/"); }),
         get("https://api.test/v2/items", "api.test", "/v2/items"), true},
        {"invalid expression never matches", armed([](auto& r) { r.url.emplace("re:(("); }),
         get("https://api.test/v2/items", "api.test", "/v2/items"), false},
        {"host is the whole host", armed([](auto& r) { r.host.emplace("api.test", UrlPattern::Mode::Host); }),
         get("https://api.test.evil/", "api.test.evil", "/"), false},
        {"host glob", armed([](auto& r) { r.host.emplace("*.test", UrlPattern::Mode::Host); }),
         get("https://api.test/", "api.test", "/"), true},
        {"method folded, blank is any", armed([](auto& r) { r.method.emplace(" get "); }),
         get("https://a.test/", "a.test", "/"), true},
        {"other method", armed([](auto& r) { r.method.emplace("POST"); }),
         get("https://a.test/", "a.test", "/"), false},
        {"no condition matches nothing", armed([](auto&) {}), get("https://a.test/", "a.test", "/"), false},
        {"an empty body pattern is no condition", armed([](auto& r) { r.body = ""; }),
         get("https://a.test/", "a.test", "/"), false},
        {"body pattern in the request body", armed([](auto& r) { r.body = "\"op\":\"Get\""; }),
         get("https://a.test/", "a.test", "/", 200, R"({"op":"Get"})"), true},
        {"body pattern without the body", armed([](auto& r) { r.body = "\"op\""; }),
         get("https://a.test/", "a.test", "/", 200, ""), false},
        {"status pauses a response rule", armed([](auto& r) { r.status = 404; }, false, true),
         get("https://a.test/", "a.test", "/", 404), true},
        {"status never holds for the request alone", armed([](auto& r) { r.status = 404; }, true, false),
         get("https://a.test/", "a.test", "/", 404), false},
        {"status fails without a response", armed([](auto& r) { r.status = 404; }, false, true),
         get("https://a.test/", "a.test", "/", std::nullopt), false},
        {"a rule pausing neither side", armed([](auto& r) { r.url.emplace("a.test"); }, false, false),
         get("https://a.test/", "a.test", "/"), false},
        {"a CONNECT is matched as its tunnel's target",
         armed([](auto& r) { r.url.emplace("https://secure.test:8443/"); }),
         {"CONNECT", "secure.test:8443", "secure.test", "secure.test:8443", {}, 200},
         true},
        {"a CONNECT on 443 names no port",
         armed([](auto& r) { r.url.emplace("re:^https://secure\\.test/$"); }),
         {"CONNECT", "secure.test:443", "secure.test", "secure.test:443", {}, 200},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<BreakpointMatchRule> rules{c.rule};
        EXPECT_EQ(firstPausingRule(rules, c.exchange).has_value(), c.pauses);
    }
}

TEST(BreakpointMatch, TheFirstEnabledRuleInListOrderAnswers) {
    BreakpointMatchRule off = armed([](auto& r) { r.host.emplace("a.test", UrlPattern::Mode::Host); });
    off.enabled = false;
    const std::vector<BreakpointMatchRule> rules{
        off,
        armed([](auto& r) { r.host.emplace("b.test", UrlPattern::Mode::Host); }),
        armed([](auto& r) { r.url.emplace("a.test"); }),
        armed([](auto& r) { r.method.emplace("GET"); }),
    };
    EXPECT_EQ(firstPausingRule(rules, get("https://a.test/", "a.test", "/")), std::optional<std::size_t>(2));
    EXPECT_EQ(firstPausingRule(rules, get("https://b.test/", "b.test", "/")), std::optional<std::size_t>(1));
}
