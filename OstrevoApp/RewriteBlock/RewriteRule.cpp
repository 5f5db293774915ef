#include "RewriteBlock/RewriteRule.h"

#include "Platform/Json.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

const json* member(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Absent or null reads as "not there"; present with another type is an error.
const json* optionalMember(const json& object, const char* key) {
    const json* value = member(object, key);
    return value && !value->is_null() ? value : nullptr;
}

std::optional<QString> stringValue(const json* value) {
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(value->get<std::string>());
}

std::optional<qint64> integerValue(const json* value) {
    if (!value || !value->is_number_integer() ||
        (value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(INT64_MAX))) {
        return std::nullopt;
    }
    return value->get<std::int64_t>();
}

ordered_json headersToJson(const QList<RewriteHeaderPair>& pairs) {
    ordered_json array = ordered_json::array();
    for (const RewriteHeaderPair& pair : pairs) {
        array.push_back({{"name", pair.name.toStdString()}, {"value", pair.value.toStdString()}});
    }
    return array;
}

ordered_json namesToJson(const QStringList& names) {
    ordered_json array = ordered_json::array();
    for (const QString& name : names) {
        array.push_back(name.toStdString());
    }
    return array;
}

ordered_json bodyToJson(const BodyReplace& body) {
    ordered_json out;
    out["mode"] = BodyReplace::modeText(body.mode).toStdString();
    if (body.find) {
        out["find"] = body.find->toStdString();
    }
    out["replace_with"] = body.replaceWith.toStdString();
    return out;
}

template <typename Message> void writeEdits(ordered_json& out, const Message& message) {
    out["add_headers"] = headersToJson(message.addHeaders);
    out["replace_headers"] = headersToJson(message.replaceHeaders);
    out["remove_headers"] = namesToJson(message.removeHeaders);
    if (message.body) {
        out["body"] = bodyToJson(*message.body);
    }
}

ordered_json ruleToJson(const RewriteRule& rule) {
    ordered_json out;
    out["id"] = rule.id.toStdString();
    out["name"] = rule.name.toStdString();
    out["is_enabled"] = rule.isEnabled;
    out["url_pattern"] = rule.urlPattern.toStdString();
    if (rule.method) {
        out["method"] = rule.method->toStdString();
    }
    ordered_json request;
    writeEdits(request, rule.request);
    ordered_json response;
    if (rule.response.statusCode) {
        response["status_code"] = *rule.response.statusCode;
    }
    writeEdits(response, rule.response);
    out["request"] = std::move(request);
    out["response"] = std::move(response);
    return out;
}

std::optional<QList<RewriteHeaderPair>> readHeaders(const json& object, const char* key) {
    const json* array = member(object, key);
    if (!array || !array->is_array()) {
        return std::nullopt;
    }
    QList<RewriteHeaderPair> pairs;
    for (const json& element : *array) {
        if (!element.is_object()) {
            return std::nullopt;
        }
        const auto name = stringValue(member(element, "name"));
        const auto value = stringValue(member(element, "value"));
        if (!name || !value) {
            return std::nullopt;
        }
        pairs.append(RewriteHeaderPair::make(*name, *value));
    }
    return pairs;
}

std::optional<QStringList> readNames(const json& object, const char* key) {
    const json* array = member(object, key);
    if (!array || !array->is_array()) {
        return std::nullopt;
    }
    QStringList names;
    for (const json& element : *array) {
        const auto name = stringValue(&element);
        if (!name) {
            return std::nullopt;
        }
        names.append(*name);
    }
    return names;
}

// The body key: nullopt for a malformed body, an empty inner optional for none.
std::optional<std::optional<BodyReplace>> readBody(const json& object) {
    const json* body = optionalMember(object, "body");
    if (!body) {
        return std::optional<BodyReplace>();
    }
    if (!body->is_object()) {
        return std::nullopt;
    }
    const auto modeText = stringValue(member(*body, "mode"));
    const auto mode = modeText ? BodyReplace::modeFromText(*modeText) : std::nullopt;
    const auto replaceWith = stringValue(member(*body, "replaceWith"));
    if (!mode || !replaceWith) {
        return std::nullopt;
    }
    BodyReplace out{*mode, std::nullopt, *replaceWith};
    if (const json* find = optionalMember(*body, "find")) {
        out.find = stringValue(find);
        if (!out.find) {
            return std::nullopt;
        }
    }
    return std::optional<BodyReplace>(out);
}

template <typename Message> bool readEdits(const json& object, Message& message) {
    auto add = readHeaders(object, "addHeaders");
    auto replace = readHeaders(object, "replaceHeaders");
    auto remove = readNames(object, "removeHeaders");
    auto body = readBody(object);
    if (!add || !replace || !remove || !body) {
        return false;
    }
    message.addHeaders = std::move(*add);
    message.replaceHeaders = std::move(*replace);
    message.removeHeaders = std::move(*remove);
    message.body = std::move(*body);
    return true;
}

} // namespace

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
        array.push_back(ruleToJson(rule));
    }
    return QByteArray::fromStdString(Platform::Json::dump(array, true));
}

std::optional<RewriteRule> RewriteRule::fromCamelJson(const json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto id = stringValue(member(object, "id"));
    const auto name = stringValue(member(object, "name"));
    const auto pattern = stringValue(member(object, "urlPattern"));
    const json* enabled = member(object, "isEnabled");
    const json* request = member(object, "request");
    const json* response = member(object, "response");
    if (!id || !name || !pattern || !enabled || !enabled->is_boolean() || !request || !request->is_object() ||
        !response || !response->is_object()) {
        return std::nullopt;
    }
    RewriteRule rule;
    rule.id = *id;
    rule.name = *name;
    rule.urlPattern = *pattern;
    rule.isEnabled = enabled->get<bool>();
    if (const json* method = optionalMember(object, "method")) {
        rule.method = stringValue(method);
        if (!rule.method) {
            return std::nullopt;
        }
    }
    if (!readEdits(*request, rule.request) || !readEdits(*response, rule.response)) {
        return std::nullopt;
    }
    if (const json* status = optionalMember(*response, "statusCode")) {
        rule.response.statusCode = integerValue(status);
        if (!rule.response.statusCode) {
            return std::nullopt;
        }
    }
    return rule;
}

std::optional<QList<RewriteRule>> RewriteRule::listFromJson(const QByteArray& text) {
    return Platform::Json::readList<RewriteRule>(text, [](const json& element) {
        return fromCamelJson(Platform::Json::convertKeysToCamelCase(element));
    });
}
