#include "Mapping/MapLocalMatcher.h"

#include "rulematch/MapLocalMatch.h"

#include <QStringDecoder>

#include <string>
#include <vector>

namespace rulematch = ostrevo::rulematch;

namespace {

// The shared matcher folds ASCII letters only; methods are upper-cased and hosts case-folded here with Qt's
// Unicode tables, as the application always compared them.
rulematch::MapLocalRule matcherRule(const RequestMapping& mapping) {
    rulematch::MapLocalRule rule;
    rule.isEnabled = mapping.isEnabled;
    if (!rule.isEnabled) {
        return rule;
    }
    rule.method = mapping.method.toUpper().toStdString();
    rule.url = mapping.url.toStdString();
    rule.path = mapping.path.toStdString();
    rule.host = mapping.host.toCaseFolded().toStdString();
    rule.mode = mapping.matchMode == MappingMatchMode::Wildcard ? rulematch::MapLocalMode::Wildcard
                                                                : rulematch::MapLocalMode::Exact;
    rule.includeSubpaths = mapping.includeSubpaths;
    rule.bodyPattern = mapping.bodyPattern.value_or(QString()).toStdString();
    return rule;
}

// The body as the text the user sees: decoded strictly (a leading byte-order mark dropped), then handed
// over as UTF-8.
std::optional<std::string> bodyText(const QByteArray& body) {
    if (body.isEmpty()) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(body);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text.toStdString();
}

} // namespace

MapLocalMatcher::MapLocalMatcher() : rules_(std::make_shared<const std::vector<rulematch::MapLocalRule>>()) {}

MapLocalMatcher::MapLocalMatcher(const QList<RequestMapping>& mappings) : mappings_(mappings) {
    std::vector<rulematch::MapLocalRule> rules;
    rules.reserve(static_cast<std::size_t>(mappings.size()));
    bool anyWithoutBody = false;
    for (const auto& mapping : mappings) {
        rules.push_back(matcherRule(mapping));
        const rulematch::MapLocalRule& rule = rules.back();
        anyEnabled_ = anyEnabled_ || rule.isEnabled;
        needsBody_ = needsBody_ || !rule.bodyPattern.empty();
        anyWithoutBody = anyWithoutBody || (rule.isEnabled && rule.bodyPattern.empty());
    }
    everyRuleNeedsBody_ = anyEnabled_ && !anyWithoutBody;
    rules_ = std::make_shared<const std::vector<rulematch::MapLocalRule>>(std::move(rules));
}

MapLocalMatcher::~MapLocalMatcher() = default;
MapLocalMatcher::MapLocalMatcher(const MapLocalMatcher&) = default;
MapLocalMatcher& MapLocalMatcher::operator=(const MapLocalMatcher&) = default;

std::optional<RequestMapping> MapLocalMatcher::firstMatch(const TrafficHead& entry) const {
    if (!anyEnabled_) {
        return std::nullopt;
    }
    const std::optional<std::string> body = needsBody_ ? bodyText(entry.request.body) : std::nullopt;
    // A list row carries no body: with body rules alone it is judged without converting its texts.
    if (everyRuleNeedsBody_ && !body) {
        return std::nullopt;
    }
    const std::string method = entry.request.method.toUpper().toStdString();
    const std::string url = entry.request.url.toStdString();
    const std::string path = entry.request.path.toStdString();
    const std::string host = entry.host.toCaseFolded().toStdString();
    rulematch::MapLocalRequest request{method, url, path, host, std::nullopt};
    if (body) {
        request.bodyText = *body;
    }
    const auto index = rulematch::firstMatchingRule(*rules_, request);
    if (!index) {
        return std::nullopt;
    }
    return mappings_.at(static_cast<qsizetype>(*index));
}
