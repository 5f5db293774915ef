#include "Breakpoints/BreakpointRule.h"

#include "Breakpoints/BreakpointRuleCodec.h"
#include "Platform/Json.h"

#include <QHashFunctions>
#include <QStringList>


using nlohmann::json;

QString BreakpointConditions::summary() const {
    QStringList parts;
    if (method) {
        parts.append(QStringLiteral("Method: ") + *method);
    }
    if (host) {
        parts.append(QStringLiteral("Host: ") + *host);
    }
    if (urlPattern) {
        parts.append(QStringLiteral("URL: ") + *urlPattern);
    }
    if (statusCode) {
        parts.append(QStringLiteral("Status: ") + QString::number(*statusCode));
    }
    if (bodyPattern && !bodyPattern->isEmpty()) {
        parts.append(QStringLiteral("Body: ") + *bodyPattern);
    }
    if (parts.isEmpty()) {
        return QStringLiteral("No conditions (matches nothing; use * for any URL)");
    }
    return parts.join(QStringLiteral(", "));
}

json BreakpointRule::toJson() const {
    return json(BreakpointRuleCodec::toJson(*this));
}

QByteArray BreakpointRule::toJsonBytes() const {
    return Platform::Json::dumpBytes(toJson());
}

QByteArray BreakpointRule::listToJsonBytes(const QList<BreakpointRule>& rules) {
    json array = json::array();
    for (const auto& rule : rules) {
        array.push_back(rule.toJson());
    }
    return Platform::Json::dumpBytes(array);
}

std::optional<BreakpointRule> BreakpointRule::fromCoreJson(const json& raw) {
    if (!raw.is_object()) {
        return std::nullopt;
    }
    const json object = Platform::Json::convertKeysToCamelCase(raw);
    return Platform::JsonObjectReader::orNone(
        [&] { return BreakpointRuleCodec::read(Platform::JsonObjectReader(object, {})); });
}

std::optional<BreakpointRule> BreakpointRule::fromCoreJsonText(const QByteArray& text) {
    auto parsed = Platform::Json::parse(text);
    if (!parsed) {
        return std::nullopt;
    }
    return fromCoreJson(*parsed);
}

std::optional<QList<BreakpointRule>> BreakpointRule::listFromCoreJsonText(const QByteArray& text) {
    auto parsed = Platform::Json::parse(text);
    if (!parsed || !parsed->is_array()) {
        return std::nullopt;
    }
    QList<BreakpointRule> rules;
    for (const auto& element : *parsed) {
        auto rule = fromCoreJson(element);
        if (!rule) {
            return std::nullopt;
        }
        rules.append(std::move(*rule));
    }
    return rules;
}

size_t qHash(const BreakpointConditions& c, size_t seed) {
    const auto text = [&](const std::optional<QString>& value) {
        seed = qHashMulti(seed, value.has_value());
        if (value) {
            seed = qHashMulti(seed, *value);
        }
    };
    text(c.urlPattern);
    text(c.method);
    text(c.host);
    seed = qHashMulti(seed, c.statusCode.has_value());
    if (c.statusCode) {
        seed = qHashMulti(seed, *c.statusCode);
    }
    text(c.bodyPattern);
    return seed;
}

size_t qHash(const BreakpointRule& rule, size_t seed) {
    seed = qHashMulti(seed, rule.id);
    seed = qHashMulti(seed, rule.name);
    seed = qHashMulti(seed, rule.isEnabled);
    seed = qHashMulti(seed, rule.breakOnRequest);
    seed = qHashMulti(seed, rule.breakOnResponse);
    return qHash(rule.conditions, seed);
}
