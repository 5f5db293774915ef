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
    switch (kind_) {
    case Kind::invalidFormat:
        return QStringLiteral("This file is not a Quenloft rule pack (format: ") +
               formatFound_.value_or(QStringLiteral("nil")) + QStringLiteral(").");
    case Kind::unsupportedSchema:
        return QStringLiteral("This rule pack needs a newer version of Quenloft (schema ") +
               QString::number(versionFound_) + QStringLiteral(").");
    case Kind::mappingMissingSharableBody:
        return QStringLiteral("Mock \u201C") + mappingName_ + QStringLiteral("\u201D (") + mappingId_ +
               QStringLiteral(") uses only a local file for the response body. Inline the body or pick a "
                              "UTF\u20118 file before exporting.");
    case Kind::decodeFailed:
        return QStringLiteral("Could not read the rule pack: ") + reason_;
    }
    return {};
}
