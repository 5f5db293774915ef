#include "TrafficFiles/RulePackBuilder.h"

std::variant<QuenloftRulePack, RulePackError> buildRulePack() {
    return QuenloftRulePack{};
}

std::variant<QList<RequestMapping>, RulePackError>
inlineMapLocalBodies(const QList<RequestMapping>& mappings) {
    return mappings;
}
