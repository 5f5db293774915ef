#include "TrafficFiles/QuenloftRulePack.h"

#include <algorithm>

namespace {

bool samePairs(const QList<RewriteHeaderPair>& a, const QList<RewriteHeaderPair>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const RewriteHeaderPair& x, const RewriteHeaderPair& y) {
                          return x.name == y.name && x.value == y.value;
                      });
}

template <typename Message> bool sameEdits(const Message& a, const Message& b) {
    return samePairs(a.addHeaders, b.addHeaders) && samePairs(a.replaceHeaders, b.replaceHeaders) &&
           a.removeHeaders == b.removeHeaders && a.body == b.body;
}

bool sameRewrite(const RewriteRule& a, const RewriteRule& b) {
    return a.id == b.id && a.name == b.name && a.isEnabled == b.isEnabled && a.urlPattern == b.urlPattern &&
           a.method == b.method && sameEdits(a.request, b.request) && sameEdits(a.response, b.response) &&
           a.response.statusCode == b.response.statusCode;
}

} // namespace

bool QuenloftRulePack::operator==(const QuenloftRulePack& other) const {
    return format == other.format && schemaVersion == other.schemaVersion && exportedAt == other.exportedAt &&
           mapRemoteRules == other.mapRemoteRules &&
           std::equal(rewriteRules.begin(), rewriteRules.end(), other.rewriteRules.begin(),
                      other.rewriteRules.end(), sameRewrite) &&
           blockRules == other.blockRules && scriptRules == other.scriptRules &&
           breakpointRules == other.breakpointRules && requestMappings == other.requestMappings &&
           unknownKinds == other.unknownKinds;
}
