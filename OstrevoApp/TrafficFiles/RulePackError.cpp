#include "TrafficFiles/RulePackError.h"

RulePackError RulePackError::invalidFormat(std::optional<QString> formatFound) {
    RulePackError error(Kind::invalidFormat);
    error.formatFound_ = std::move(formatFound);
    return error;
}

RulePackError RulePackError::unsupportedSchema(qint64 versionFound) {
    RulePackError error(Kind::unsupportedSchema);
    error.versionFound_ = versionFound;
    return error;
}

RulePackError RulePackError::mappingMissingSharableBody(const QString& mappingId,
                                                        const QString& mappingName) {
    RulePackError error(Kind::mappingMissingSharableBody);
    error.mappingId_ = mappingId;
    error.mappingName_ = mappingName;
    return error;
}

RulePackError RulePackError::decodeFailed(const QString& reason) {
    RulePackError error(Kind::decodeFailed);
    error.reason_ = reason;
    return error;
}

QString RulePackError::description() const {
    return {};
}
