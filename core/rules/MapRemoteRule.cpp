#include "rules/MapRemoteRule.h"

#include "base/Log.h"
#include "rulematch/Text.h"
#include "rules/RuleJson.h"

namespace ostrevo::core::rules {

using json = nlohmann::json;

namespace {

// Characters that would change the meaning of an authority or split a Host line.
bool usableHost(std::string_view host) {
    if (host.empty())
        return false;
    for (unsigned char c : host)
        if (c <= 0x20 || c == 0x7F || c == '/' || c == '?' || c == '#' || c == '@')
            return false;
    return true;
}

// A disabled rule, or one whose destination cannot be used, is valid but not kept.
bool readMapRemoteRule(const json& rule, std::vector<MapRemoteRule>& out, std::size_t& ignored) {
    if (!rule.is_object())
        return false;
    const auto* id = presentString(rule, "id");
    const auto* source = presentString(rule, "sourcePattern");
    const auto* scheme = presentString(rule, "destinationScheme");
    const auto* host = presentString(rule, "destinationHost");
    const auto enabled = presentBool(rule, "enabled");
    if (!id || !source || !scheme || !host || !enabled)
        return false;
    const json* portValue = present(rule, "destinationPort");
    if (portValue && !portValue->is_number_integer())
        return false;
    if (!*enabled)
        return true;
    MapRemoteRule r;
    r.id = *id;
    const auto trimmedHost = text::trimBlanks(*host);
    const bool http = text::equalsIgnoringCase(text::trimBlanks(*scheme), "http");
    r.https = text::equalsIgnoringCase(text::trimBlanks(*scheme), "https");
    const auto port = presentInt64(rule, "destinationPort");
    if ((!http && !r.https) || !usableHost(trimmedHost) || (port && (*port < 1 || *port > 65535))) {
        ++ignored;
        return true;
    }
    r.host = std::string(trimmedHost);
    r.port = port ? static_cast<std::uint16_t>(*port) : (r.https ? 443 : 80);
    r.source = match::MapRemoteSource(*source);
    out.push_back(std::move(r));
    return true;
}

} // namespace

std::optional<std::vector<MapRemoteRule>> readMapRemoteRules(const char* text) {
    std::size_t ignored = 0;
    auto out = readRuleArray<MapRemoteRule>(text, [&](const json& rule, std::vector<MapRemoteRule>& kept) {
        return readMapRemoteRule(rule, kept, ignored);
    });
    if (out && ignored)
        log::info("MapRemote", std::to_string(ignored) +
                                   " rule(s) ignored: destination scheme, host or port cannot be used");
    return out;
}

} // namespace ostrevo::core::rules
