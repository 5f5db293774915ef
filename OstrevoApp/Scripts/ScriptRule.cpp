#include "Scripts/ScriptRule.h"

#include "Platform/Json.h"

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

json ScriptRule::toJson() const {
    json out = json::object();
    out["id"] = id.toStdString();
    out["name"] = name.toStdString();
    out["isEnabled"] = isEnabled;
    out["urlPattern"] = urlPattern.toStdString();
    if (method) {
        out["method"] = method->toStdString();
    }
    out["appliesTo"] = appliesToText(appliesTo).toStdString();
    out["scriptCode"] = scriptCode.toStdString();
    return out;
}

std::optional<ScriptRule> ScriptRule::fromJson(const json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    using Platform::Json::stringAt;
    auto id = stringAt(object, "id");
    auto name = stringAt(object, "name");
    auto enabled = Platform::Json::boolAt(object, "isEnabled");
    auto urlPattern = stringAt(object, "urlPattern");
    auto appliesTo = stringAt(object, "appliesTo");
    auto code = stringAt(object, "scriptCode");
    if (!id || !name || !enabled || !urlPattern || !appliesTo || !code) {
        return std::nullopt;
    }
    ScriptRule rule;
    auto phase = appliesToFromText(QString::fromStdString(*appliesTo));
    if (!phase) {
        return std::nullopt;
    }
    auto method = object.find("method");
    if (method != object.end() && !method->is_null()) {
        if (!method->is_string()) {
            return std::nullopt;
        }
        rule.method = QString::fromStdString(method->get<std::string>());
    }
    rule.id = QString::fromStdString(*id);
    rule.name = QString::fromStdString(*name);
    rule.isEnabled = *enabled;
    rule.urlPattern = QString::fromStdString(*urlPattern);
    rule.appliesTo = *phase;
    rule.scriptCode = QString::fromStdString(*code);
    return rule;
}

std::optional<QList<ScriptRule>> ScriptRule::listFromJson(const QByteArray& text) {
    return Platform::Json::readList<ScriptRule>(text, [](const json& element) { return fromJson(element); });
}

QByteArray ScriptRule::listToJsonBytes(const QList<ScriptRule>& rules) {
    json array = json::array();
    for (const auto& rule : rules) {
        array.push_back(rule.toJson());
    }
    return Platform::Json::dumpBytes(array);
}
