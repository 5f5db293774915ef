#include "Scripts/ScriptRule.h"

#include "Platform/Json.h"
#include "Scripts/ScriptRuleCodec.h"

using nlohmann::json;

QString ScriptRule::appliesToText(AppliesTo value) {
    switch (value) {
    case AppliesTo::request:
        return QStringLiteral("Request");
    case AppliesTo::response:
        return QStringLiteral("Response");
    case AppliesTo::both:
        return QStringLiteral("Request & Response");
    }
    return {};
}

std::optional<ScriptRule::AppliesTo> ScriptRule::appliesToFromText(const QString& text) {
    for (AppliesTo value : allAppliesTo) {
        if (appliesToText(value) == text) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<QList<ScriptRule>> ScriptRule::listFromJson(const QByteArray& text) {
    return Platform::Json::readList<ScriptRule>(text, [](const json& element) {
        return Platform::JsonObjectReader::orNone([&] {
            return ScriptRuleCodec::read(
                Platform::JsonObjectReader(element, {}, Platform::JsonObjectReader::Numbers::integersOnly));
        });
    });
}

QByteArray ScriptRule::listToJsonBytes(const QList<ScriptRule>& rules) {
    json array = json::array();
    for (const auto& rule : rules) {
        array.push_back(json(ScriptRuleCodec::toJson(rule)));
    }
    return Platform::Json::dumpBytes(array);
}
