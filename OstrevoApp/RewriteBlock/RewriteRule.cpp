#include "RewriteBlock/RewriteRule.h"

#include "Platform/Json.h"
#include "RewriteBlock/RewriteRuleCodec.h"

using nlohmann::json;
using nlohmann::ordered_json;

RewriteHeaderPair RewriteHeaderPair::make(const QString& name, const QString& value) {
    return {Platform::newUuidString(), name, value};
}

const QList<BodyReplaceMode>& BodyReplace::allModes() {
    static const QList<BodyReplaceMode> modes{BodyReplaceMode::replace, BodyReplaceMode::prepend,
                                              BodyReplaceMode::append, BodyReplaceMode::findAndReplace};
    return modes;
}

QString BodyReplace::modeText(BodyReplaceMode mode) {
    switch (mode) {
    case BodyReplaceMode::replace:
        return QStringLiteral("replace");
    case BodyReplaceMode::prepend:
        return QStringLiteral("prepend");
    case BodyReplaceMode::append:
        return QStringLiteral("append");
    case BodyReplaceMode::findAndReplace:
        return QStringLiteral("findAndReplace");
    }
    return {};
}

std::optional<BodyReplaceMode> BodyReplace::modeFromText(const QString& text) {
    for (BodyReplaceMode mode : allModes()) {
        if (modeText(mode) == text) {
            return mode;
        }
    }
    return std::nullopt;
}

QString RewriteRule::summary() const {
    const qsizetype requestCount = request.addHeaders.size() + request.replaceHeaders.size() +
                                   request.removeHeaders.size() + (request.body ? 1 : 0);
    const qsizetype responseCount = response.addHeaders.size() + response.replaceHeaders.size() +
                                    response.removeHeaders.size() + (response.body ? 1 : 0) +
                                    (response.statusCode ? 1 : 0);
    QStringList parts;
    if (requestCount >= 1) {
        parts << QStringLiteral("REQ: ") + QString::number(requestCount);
    }
    if (responseCount >= 1) {
        parts << QStringLiteral("RES: ") + QString::number(responseCount);
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

QByteArray RewriteRule::listToJson(const QList<RewriteRule>& rules) {
    ordered_json array = ordered_json::array();
    for (const RewriteRule& rule : rules) {
        array.push_back(RewriteRuleCodec::toJson(rule));
    }
    return QByteArray::fromStdString(
        Platform::Json::dump(Platform::Json::convertKeysToSnakeCase(array), true));
}

std::optional<QList<RewriteRule>> RewriteRule::listFromJson(const QByteArray& text) {
    return Platform::Json::readList<RewriteRule>(text, [](const json& element) {
        const json camel = Platform::Json::convertKeysToCamelCase(element);
        return Platform::JsonObjectReader::orNone([&] {
            return RewriteRuleCodec::read(
                Platform::JsonObjectReader(camel, {}, Platform::JsonObjectReader::Numbers::integersOnly));
        });
    });
}
