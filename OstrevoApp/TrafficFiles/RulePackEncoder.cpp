#include "TrafficFiles/RulePackEncoder.h"

QByteArray RulePackEncoder::encode(const QuenloftRulePack&) const {
    return {};
}

std::variant<QByteArray, QString> RulePackEncoder::encodeForExport(const QuenloftRulePack& pack) const {
    return encode(pack);
}

RulePackEncoder makeRulePackEncoder() {
    return {};
}
