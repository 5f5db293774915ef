#include "TrafficFiles/RulePackDecoder.h"

std::variant<QuenloftRulePack, RulePackError> decodeRulePack(const QByteArray&) {
    return RulePackError::decodeFailed(QString());
}

bool isRulePackData(const QByteArray&) {
    return false;
}
