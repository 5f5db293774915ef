// Runs the shared tables of cases in cases/*.json against the matchers.
#include "rulematch/HostPattern.h"
#include "rulematch/MapLocalMatch.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace ostrevo::rulematch;
using nlohmann::json;

namespace {

json loadCases(const char* fileName) {
    const std::string path = std::string(RULEMATCH_CASES_DIR) + "/" + fileName;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    json cases = json::parse(text.str(), nullptr, false);
    return cases.is_discarded() ? json() : cases;
}

const json& hostCases() {
    static const json cases = loadCases("interception_hosts.json");
    return cases;
}

const json& mapLocalCases() {
    static const json cases = loadCases("map_local.json");
    return cases;
}

// The table's text with control and non-ASCII bytes escaped, for failure messages.
std::string shown(const std::string& text) {
    return json(text).dump(-1, ' ', true);
}

std::string note(const json& c) {
    return c.contains("note") ? " (" + c.at("note").get<std::string>() + ")" : std::string();
}

TEST(InterceptionHosts, PatternTable) {
    ASSERT_TRUE(hostCases().contains("host_patterns"));
    for (const auto& c : hostCases().at("host_patterns")) {
        const auto host = c.at("host").get<std::string>();
        const auto pattern = c.at("pattern").get<std::string>();
        EXPECT_EQ(hostMatchesPattern(host, pattern), c.at("matches").get<bool>())
            << "host " << shown(host) << " pattern " << shown(pattern) << note(c);
    }
}

TEST(InterceptionHosts, ModeDecidesFromTheFirstMatch) {
    ASSERT_TRUE(hostCases().contains("decisions"));
    for (const auto& c : hostCases().at("decisions")) {
        const auto modeText = c.at("mode").get<std::string>();
        ASSERT_TRUE(modeText == "include_only" || modeText == "all_except_patterns") << modeText;
        const auto mode =
            modeText == "include_only" ? InterceptionMode::IncludeOnly : InterceptionMode::AllExceptPatterns;
        const auto patterns = c.at("patterns").get<std::vector<std::string>>();
        const auto host = c.at("host").get<std::string>();
        EXPECT_EQ(shouldIntercept(mode, patterns, host), c.at("intercepted").get<bool>())
            << modeText << " " << c.at("patterns").dump(-1, ' ', true) << " host " << shown(host);
    }
}

TEST(MapLocalMatch, WildcardTable) {
    ASSERT_TRUE(mapLocalCases().contains("wildcard"));
    for (const auto& c : mapLocalCases().at("wildcard")) {
        const auto pattern = c.at("pattern").get<std::string>();
        const auto text = c.at("text").get<std::string>();
        EXPECT_EQ(wildcardMatches(pattern, text), c.at("matches").get<bool>())
            << "pattern " << shown(pattern) << " text " << shown(text) << note(c);
    }
}

TEST(MapLocalMatch, SubpathTable) {
    ASSERT_TRUE(mapLocalCases().contains("subpath"));
    for (const auto& c : mapLocalCases().at("subpath")) {
        const auto request = c.at("request").get<std::string>();
        const auto base = c.at("base").get<std::string>();
        EXPECT_EQ(isSubpath(request, base), c.at("below").get<bool>())
            << shown(request) << " under " << shown(base) << note(c);
    }
}

MapLocalRule ruleFrom(const json& r) {
    MapLocalRule rule;
    rule.method = r.value("method", "GET");
    rule.url = r.at("url").get<std::string>();
    rule.path = r.at("path").get<std::string>();
    rule.host = r.at("host").get<std::string>();
    rule.mode = r.value("match_mode", "exact") == "wildcard" ? MapLocalMode::Wildcard : MapLocalMode::Exact;
    rule.includeSubpaths = r.value("include_subpaths", false);
    rule.isEnabled = r.value("enabled", true);
    rule.bodyPattern = r.value("body_pattern", "");
    return rule;
}

TEST(MapLocalMatch, FirstAnsweringRuleTable) {
    ASSERT_TRUE(mapLocalCases().contains("first_match"));
    for (const auto& scenario : mapLocalCases().at("first_match")) {
        SCOPED_TRACE(scenario.at("name").get<std::string>());
        std::vector<MapLocalRule> rules;
        std::vector<std::string> ids;
        for (const auto& r : scenario.at("rules")) {
            rules.push_back(ruleFrom(r));
            ids.push_back(r.at("id").get<std::string>());
        }
        for (const auto& q : scenario.at("requests")) {
            const auto method = q.at("method").get<std::string>();
            const auto url = q.at("url").get<std::string>();
            const auto path = q.at("path").get<std::string>();
            const auto host = q.at("host").get<std::string>();
            std::string body;
            MapLocalRequest request{method, url, path, host, std::nullopt};
            if (q.contains("body") && q.at("body").is_string()) {
                body = q.at("body").get<std::string>();
                request.bodyText = body;
            }
            const auto found = firstMatchingRule(rules, request);
            const std::string answer = found ? ids.at(*found) : "none";
            const std::string expected =
                q.at("expect").is_null() ? "none" : q.at("expect").get<std::string>();
            EXPECT_EQ(answer, expected)
                << method << " " << shown(url) << " path " << shown(path) << " host " << host << note(q);
        }
    }
}

} // namespace
