#pragma once

#include "TrafficFiles/QuenloftRulePack.h"

#include <QByteArray>
#include <QString>

#include <variant>

// Writes packs: UTF-8 JSON, pretty-printed, keys sorted at every depth, every "/" escaped, "exported_at"
// and Map Local "createdAt" as ISO 8601 UTC text with "Z" and no fraction, camel-case keys inside rules.
class RulePackEncoder {
public:
    QByteArray encode(const QuenloftRulePack& pack) const;
    // encode, refused with a description when the text would be larger than the decoder accepts
    // (rulePackMaxBytes), so an export never writes a pack that cannot be imported.
    std::variant<QByteArray, QString> encodeForExport(const QuenloftRulePack& pack) const;
};

RulePackEncoder makeRulePackEncoder();
