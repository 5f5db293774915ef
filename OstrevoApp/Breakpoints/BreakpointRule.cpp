#include "Breakpoints/BreakpointRule.h"

#include "Platform/Json.h"

#include <QHashFunctions>
#include <QStringList>

#include <cmath>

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
    json cond = json::object();
    if (conditions.urlPattern) {
        cond["urlPattern"] = conditions.urlPattern->toStdString();
    }
    if (conditions.method) {
        cond["method"] = conditions.method->toStdString();
    }
    if (conditions.host) {
        cond["host"] = conditions.host->toStdString();
    }
    if (conditions.statusCode) {
        cond["statusCode"] = *conditions.statusCode;
    }
    if (conditions.bodyPattern) {
        cond["bodyPattern"] = conditions.bodyPattern->toStdString();
    }
    json out = json::object();
    out["id"] = id.toStdString();
    out["name"] = name.toStdString();
    out["isEnabled"] = isEnabled;
    out["breakOnRequest"] = breakOnRequest;
    out["breakOnResponse"] = breakOnResponse;
    out["conditions"] = std::move(cond);
    return out;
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

namespace {

// Missing or null: absent. Wrong type: failure (false).
bool optionalText(const json& object, const char* key, std::optional<QString>& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return true;
    }
    if (!it->is_string()) {
        return false;
    }
    out = QString::fromStdString(it->get_ref<const std::string&>());
    return true;
}

bool optionalInteger(const json& object, const char* key, std::optional<qint64>& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return true;
    }
    if (it->is_number_unsigned()) {
        if (it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            return false;
        }
        out = static_cast<qint64>(it->get<std::uint64_t>());
        return true;
    }
    if (it->is_number_integer()) {
        out = it->get<qint64>();
        return true;
    }
    if (it->is_number_float()) {
        const double value = it->get<double>();
        if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.2e18) {
            out = static_cast<qint64>(value);
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<BreakpointRule> BreakpointRule::fromCoreJson(const json& raw) {
    if (!raw.is_object()) {
        return std::nullopt;
    }
    const json object = Platform::Json::convertKeysToCamelCase(raw);
    BreakpointRule rule;
    auto id = Platform::Json::stringAt(object, "id");
    auto name = Platform::Json::stringAt(object, "name");
    auto enabled = Platform::Json::boolAt(object, "isEnabled");
    auto onRequest = Platform::Json::boolAt(object, "breakOnRequest");
    auto onResponse = Platform::Json::boolAt(object, "breakOnResponse");
    auto conditions = object.find("conditions");
    if (!id || !name || !enabled || !onRequest || !onResponse || conditions == object.end() ||
        !conditions->is_object()) {
        return std::nullopt;
    }
    rule.id = QString::fromStdString(*id);
    rule.name = QString::fromStdString(*name);
    rule.isEnabled = *enabled;
    rule.breakOnRequest = *onRequest;
    rule.breakOnResponse = *onResponse;
    auto& c = rule.conditions;
    if (!optionalText(*conditions, "urlPattern", c.urlPattern) ||
        !optionalText(*conditions, "method", c.method) || !optionalText(*conditions, "host", c.host) ||
        !optionalInteger(*conditions, "statusCode", c.statusCode) ||
        !optionalText(*conditions, "bodyPattern", c.bodyPattern)) {
        return std::nullopt;
    }
    return rule;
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
