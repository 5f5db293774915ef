#pragma once

#include "Mapping/RequestMapping.h"
#include "Traffic/TrafficEntry.h"

#include <QList>

#include <memory>
#include <optional>

namespace ostrevo::rulematch {
struct MapLocalRule;
}

// A rule list converted once for the shared matcher, so marking a long traffic list costs one conversion per
// rule change instead of one per row and rule. Immutable; safe to use from several threads at once.
class MapLocalMatcher {
public:
    MapLocalMatcher();
    explicit MapLocalMatcher(const QList<RequestMapping>& mappings);
    ~MapLocalMatcher();
    MapLocalMatcher(const MapLocalMatcher&);
    MapLocalMatcher& operator=(const MapLocalMatcher&);

    // Whether any enabled rule matches on the request body (the snapshot copies carry none).
    bool needsBody() const { return needsBody_; }
    bool isEmpty() const { return !anyEnabled_; }
    // Made from the same rule list.
    bool sameRules(const MapLocalMatcher& other) const { return rules_ == other.rules_; }

    // The first rule in list order that answers the exchange.
    std::optional<RequestMapping> firstMatch(const TrafficHead& entry) const;

private:
    QList<RequestMapping> mappings_;
    std::shared_ptr<const std::vector<ostrevo::rulematch::MapLocalRule>> rules_;
    bool needsBody_ = false;
    bool anyEnabled_ = false;
    // Every enabled rule has a body pattern: a request without body text answers none.
    bool everyRuleNeedsBody_ = false;
};
