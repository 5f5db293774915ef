#include "Mapping/MapRemoteRuleCodec.h"

using nlohmann::ordered_json;

ordered_json MapRemoteRuleCodec::toJson(const MapRemoteRule& rule) {
    ordered_json out = ordered_json::object();
    out["id"] = rule.id.toStdString();
    out["enabled"] = rule.enabled;
    out["sourcePattern"] = rule.sourcePattern.toStdString();
    out["destinationScheme"] = rule.destinationScheme.toStdString();
    out["destinationHost"] = rule.destinationHost.toStdString();
    if (rule.destinationPort) {
        out["destinationPort"] = *rule.destinationPort;
    }
    return out;
}

MapRemoteRule MapRemoteRuleCodec::read(const Platform::JsonObjectReader& r) {
    MapRemoteRule rule;
    rule.id = r.string("id");
    rule.enabled = r.boolean("enabled");
    rule.sourcePattern = r.string("sourcePattern");
    rule.destinationScheme = r.string("destinationScheme");
    rule.destinationHost = r.string("destinationHost");
    rule.destinationPort = r.optionalInteger("destinationPort");
    return rule;
}
