#include "TrafficFiles/RulePackDecoder.h"

#include "TrafficFiles/RulePackDates.h"
#include "TrafficFiles/RulePackKinds.h"

#include <QDir>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>

using nlohmann::json;

namespace {

// Each JSON value costs the parsed document tens of bytes, so their number is bounded as well as the size.
constexpr qint64 maxValueCount = 4'000'000;

// Checks depth and value count while parsing, before any document is built: a hostile file is refused
// without deep recursion or a huge allocation further on.
class LimitScan : public nlohmann::json_sax<json> {
public:
    QString failure;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        // The parser's own text names line and column; its "[json.exception...] " tag is of no use to a user.
        std::string text = error.what();
        if (const size_t tagEnd = text.find("] ");
            text.rfind("[json.exception.", 0) == 0 && tagEnd != std::string::npos) {
            text.erase(0, tagEnd + 2);
        }
        failure = QStringLiteral("the data is not valid JSON: ") + QString::fromStdString(text);
        return false;
    }

private:
    bool value() {
        if (++values_ > maxValueCount) {
            failure = QStringLiteral("the document holds more than %1 values").arg(maxValueCount);
            return false;
        }
        return true;
    }
    bool open() {
        if (++depth_ > rulePackMaxDepth) {
            failure = QStringLiteral("the document is nested deeper than %1 levels").arg(rulePackMaxDepth);
            return false;
        }
        return value();
    }
    bool close() {
        --depth_;
        return true;
    }

    int depth_ = 0;
    qint64 values_ = 0;
};

// Finds the top-level "format" string without building the document; any depth is fine here.
class FormatScan : public nlohmann::json_sax<json> {
public:
    std::optional<std::string> format;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t& text) override {
        if (atFormatValue()) {
            format = text;
        }
        pendingFormat_ = false;
        return true;
    }
    bool binary(binary_t&) override { return scalar(); }
    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t& name) override {
        pendingFormat_ = depth_ == 1 && topIsObject_ && name == "format";
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    bool atFormatValue() const { return pendingFormat_ && depth_ == 1; }
    // A later "format" member replaces an earlier one, as in the parsed document.
    bool scalar() {
        if (atFormatValue()) {
            format.reset();
        }
        pendingFormat_ = false;
        return true;
    }
    bool open(bool isObject) {
        if (depth_ == 0) {
            topIsObject_ = isObject;
        }
        scalar();
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    int depth_ = 0;
    bool topIsObject_ = false;
    bool pendingFormat_ = false;
};

struct DecodeFailure {
    QString reason;
};

// Reads one JSON object's members, naming the key path in every failure.
class ObjectReader {
public:
    ObjectReader(const json& value, QString path) : object_(value), path_(std::move(path)) {
        if (!value.is_object()) {
            fail(path_, QStringLiteral("expected an object"));
        }
    }

    QString pathOf(const char* key) const {
        return path_.isEmpty() ? QString::fromLatin1(key) : path_ + QLatin1Char('.') + QLatin1String(key);
    }

    // The member, or nullptr when it is absent or null.
    const json* member(const char* key) const {
        const auto it = object_.find(key);
        return it == object_.end() || it->is_null() ? nullptr : &*it;
    }

    const json& required(const char* key) const {
        const json* value = member(key);
        if (!value) {
            fail(pathOf(key), QStringLiteral("required key is missing"));
        }
        return *value;
    }

    QString string(const char* key) const { return stringValue(required(key), key); }
    std::optional<QString> optionalString(const char* key) const {
        const json* value = member(key);
        return value ? std::optional<QString>(stringValue(*value, key)) : std::nullopt;
    }
    bool boolean(const char* key) const { return boolValue(required(key), key); }
    std::optional<bool> optionalBool(const char* key) const {
        const json* value = member(key);
        return value ? std::optional<bool>(boolValue(*value, key)) : std::nullopt;
    }
    qint64 integer(const char* key) const { return integerValue(required(key), key); }
    std::optional<qint64> optionalInteger(const char* key) const {
        const json* value = member(key);
        return value ? std::optional<qint64>(integerValue(*value, key)) : std::nullopt;
    }
    const json& array(const char* key) const {
        const json& value = required(key);
        if (!value.is_array()) {
            fail(pathOf(key), QStringLiteral("expected an array"));
        }
        return value;
    }

    [[noreturn]] static void fail(const QString& path, const QString& what) {
        throw DecodeFailure{path.isEmpty() ? what : path + QStringLiteral(": ") + what};
    }

private:
    QString stringValue(const json& value, const char* key) const {
        if (!value.is_string()) {
            fail(pathOf(key), QStringLiteral("expected a string"));
        }
        return QString::fromStdString(value.get_ref<const std::string&>());
    }
    bool boolValue(const json& value, const char* key) const {
        if (!value.is_boolean()) {
            fail(pathOf(key), QStringLiteral("expected true or false"));
        }
        return value.get<bool>();
    }
    // Integral floats (200.0) count as integers, as in the rule stores' own files.
    qint64 integerValue(const json& value, const char* key) const {
        if (value.is_number_unsigned()) {
            if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
                return static_cast<qint64>(value.get<std::uint64_t>());
            }
        } else if (value.is_number_integer()) {
            return value.get<std::int64_t>();
        } else if (value.is_number_float()) {
            const double number = value.get<double>();
            if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.2e18) {
                return static_cast<qint64>(number);
            }
        }
        fail(pathOf(key), QStringLiteral("expected an integer"));
    }

    const json& object_;
    QString path_;
};

QString elementPath(const QString& arrayPath, size_t index) {
    return arrayPath + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

// A kind the pack does not carry (one written before the kind existed) reads as none.
template <typename Rule, typename ReadOne>
QList<Rule> readList(const ObjectReader& pack, const char* key, ReadOne readOne) {
    if (!pack.member(key)) {
        return {};
    }
    const json& array = pack.array(key);
    QList<Rule> rules;
    rules.reserve(qsizetype(array.size()));
    for (size_t index = 0; index < array.size(); ++index) {
        rules.append(readOne(ObjectReader(array[index], elementPath(pack.pathOf(key), index))));
    }
    return rules;
}

QString quotedChoices(std::initializer_list<const char*> choices) {
    QStringList quoted;
    for (const char* choice : choices) {
        quoted.append(QLatin1Char('"') + QLatin1String(choice) + QLatin1Char('"'));
    }
    return quoted.join(QStringLiteral(", "));
}

[[noreturn]] void failChoice(const ObjectReader& reader, const char* key, const QString& found,
                             std::initializer_list<const char*> choices) {
    ObjectReader::fail(reader.pathOf(key),
                       QStringLiteral("\"%1\" is not one of %2").arg(found, quotedChoices(choices)));
}

QDateTime readDate(const ObjectReader& reader, const char* key) {
    const json& value = reader.required(key);
    std::optional<QDateTime> date;
    if (value.is_string()) {
        date = rulePackDateFromText(QString::fromStdString(value.get_ref<const std::string&>()));
    }
    if (!date) {
        ObjectReader::fail(reader.pathOf(key),
                           QStringLiteral("expected a date such as \"2026-01-31T09:05:00Z\""));
    }
    return *date;
}

// One specialisation per kind a pack carries.
template <typename Rule> Rule readRule(const ObjectReader& r);

template <> MapRemoteRule readRule<MapRemoteRule>(const ObjectReader& r) {
    MapRemoteRule rule;
    rule.id = r.string("id");
    rule.enabled = r.boolean("enabled");
    rule.sourcePattern = r.string("sourcePattern");
    rule.destinationScheme = r.string("destinationScheme");
    rule.destinationHost = r.string("destinationHost");
    rule.destinationPort = r.optionalInteger("destinationPort");
    return rule;
}

QList<RewriteHeaderPair> readHeaderPairs(const ObjectReader& r, const char* key) {
    const json& array = r.array(key);
    QList<RewriteHeaderPair> pairs;
    for (size_t index = 0; index < array.size(); ++index) {
        const ObjectReader pair(array[index], elementPath(r.pathOf(key), index));
        const QString name = pair.string("name");
        pairs.append(RewriteHeaderPair::make(name, pair.string("value")));
    }
    return pairs;
}

QStringList readStrings(const ObjectReader& r, const char* key) {
    const json& array = r.array(key);
    QStringList strings;
    for (size_t index = 0; index < array.size(); ++index) {
        if (!array[index].is_string()) {
            ObjectReader::fail(elementPath(r.pathOf(key), index), QStringLiteral("expected a string"));
        }
        strings.append(QString::fromStdString(array[index].get_ref<const std::string&>()));
    }
    return strings;
}

std::optional<BodyReplace> readBody(const ObjectReader& r) {
    const json* value = r.member("body");
    if (!value) {
        return std::nullopt;
    }
    const ObjectReader body(*value, r.pathOf("body"));
    const QString modeText = body.string("mode");
    const std::optional<BodyReplaceMode> mode = BodyReplace::modeFromText(modeText);
    if (!mode) {
        failChoice(body, "mode", modeText, {"replace", "prepend", "append", "findAndReplace"});
    }
    BodyReplace out;
    out.mode = *mode;
    out.find = body.optionalString("find");
    out.replaceWith = body.string("replaceWith");
    return out;
}

template <typename Message> void readEdits(const ObjectReader& r, Message& message) {
    message.addHeaders = readHeaderPairs(r, "addHeaders");
    message.replaceHeaders = readHeaderPairs(r, "replaceHeaders");
    message.removeHeaders = readStrings(r, "removeHeaders");
    message.body = readBody(r);
}

template <> RewriteRule readRule<RewriteRule>(const ObjectReader& r) {
    RewriteRule rule;
    rule.id = r.string("id");
    rule.name = r.string("name");
    rule.isEnabled = r.boolean("isEnabled");
    rule.urlPattern = r.string("urlPattern");
    rule.method = r.optionalString("method");
    readEdits(ObjectReader(r.required("request"), r.pathOf("request")), rule.request);
    const ObjectReader response(r.required("response"), r.pathOf("response"));
    rule.response.statusCode = response.optionalInteger("statusCode");
    readEdits(response, rule.response);
    return rule;
}

template <> BlockRule readRule<BlockRule>(const ObjectReader& r) {
    BlockRule rule;
    rule.id = r.string("id");
    rule.name = r.string("name");
    rule.isEnabled = r.boolean("isEnabled");
    rule.urlPattern = r.string("urlPattern");
    rule.method = r.optionalString("method");
    const ObjectReader action(r.required("action"), r.pathOf("action"));
    const QString type = action.string("type");
    if (type == QLatin1String("statusCode")) {
        rule.action = BlockRule::BlockAction::statusCode(action.integer("code"));
    } else if (type == QLatin1String("networkError")) {
        rule.action = BlockRule::BlockAction::networkError();
    } else {
        failChoice(action, "type", type, {"statusCode", "networkError"});
    }
    return rule;
}

template <> ScriptRule readRule<ScriptRule>(const ObjectReader& r) {
    ScriptRule rule;
    rule.id = r.string("id");
    rule.name = r.string("name");
    rule.isEnabled = r.boolean("isEnabled");
    rule.urlPattern = r.string("urlPattern");
    rule.method = r.optionalString("method");
    const QString appliesTo = r.string("appliesTo");
    const std::optional<ScriptRule::AppliesTo> value = ScriptRule::appliesToFromText(appliesTo);
    if (!value) {
        failChoice(r, "appliesTo", appliesTo, {"Request", "Response", "Request & Response"});
    }
    rule.appliesTo = *value;
    rule.scriptCode = r.string("scriptCode");
    return rule;
}

template <> BreakpointRule readRule<BreakpointRule>(const ObjectReader& r) {
    BreakpointRule rule;
    rule.id = r.string("id");
    rule.name = r.string("name");
    rule.isEnabled = r.boolean("isEnabled");
    rule.breakOnRequest = r.boolean("breakOnRequest");
    rule.breakOnResponse = r.boolean("breakOnResponse");
    const ObjectReader conditions(r.required("conditions"), r.pathOf("conditions"));
    rule.conditions.urlPattern = conditions.optionalString("urlPattern");
    rule.conditions.method = conditions.optionalString("method");
    rule.conditions.host = conditions.optionalString("host");
    rule.conditions.statusCode = conditions.optionalInteger("statusCode");
    rule.conditions.bodyPattern = conditions.optionalString("bodyPattern");
    return rule;
}

// A pack must not point at files outside what the receiver chooses to serve: only absolute paths without
// ".." components are accepted (an empty path means none).
void checkResponseFilePath(const ObjectReader& r, const RequestMapping& mapping) {
    if (!mapping.responseFilePath || mapping.responseFilePath->isEmpty()) {
        return;
    }
    const QString& path = *mapping.responseFilePath;
    const QString rule = QStringLiteral("Map Local rule \u201C%1\u201D (%2)").arg(mapping.name, mapping.id);
    if (!QDir::isAbsolutePath(path)) {
        ObjectReader::fail(r.pathOf("responseFilePath"),
                           rule + QStringLiteral(" names a relative file path"));
    }
    if (path.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
        ObjectReader::fail(r.pathOf("responseFilePath"),
                           rule + QStringLiteral(" names a file path with a \"..\" component"));
    }
}

template <> RequestMapping readRule<RequestMapping>(const ObjectReader& r) {
    RequestMapping mapping;
    mapping.id = r.string("id");
    mapping.name = r.optionalString("name").value_or(QStringLiteral("Untitled"));
    mapping.method = r.string("method");
    mapping.url = r.string("url");
    mapping.path = r.string("path");
    mapping.host = r.string("host");
    if (const std::optional<QString> matchMode = r.optionalString("matchMode")) {
        const std::optional<MappingMatchMode> mode = mappingMatchModeFromText(*matchMode);
        if (!mode) {
            failChoice(r, "matchMode", *matchMode, {"exact", "wildcard"});
        }
        mapping.matchMode = *mode;
    }
    mapping.includeSubpaths = r.optionalBool("includeSubpaths").value_or(false);
    mapping.isEnabled = r.optionalBool("isEnabled").value_or(true);
    mapping.statusCode = r.integer("statusCode");
    mapping.contentType = r.string("contentType");
    mapping.responseBody = r.optionalString("responseBody");
    mapping.responseFilePath = r.optionalString("responseFilePath");
    mapping.bodyPattern = r.optionalString("bodyPattern");
    // Whole seconds, as the file would keep them, so a read pack writes back the same.
    const QDateTime createdAt =
        r.member("createdAt") ? readDate(r, "createdAt")
                              : QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    mapping.createdAt = rulePackReferenceSeconds(createdAt);
    checkResponseFilePath(r, mapping);
    return mapping;
}

QuenloftRulePack readPack(const json& document) {
    if (!document.is_object()) {
        ObjectReader::fail(QString(), QStringLiteral("the top level is not a JSON object"));
    }
    const ObjectReader r(document, QString());
    QuenloftRulePack pack;
    pack.format = r.string("format");
    pack.schemaVersion = r.integer("schema_version");
    pack.exportedAt = readDate(r, "exported_at");
    std::set<std::string> known = {"format", "schema_version", "exported_at"};
    forEachRulePackKind([&](const auto& kind) {
        using Rule = typename std::decay_t<decltype(kind)>::RuleType;
        pack.*kind.list = readList<Rule>(r, kind.key, readRule<Rule>);
        known.insert(kind.key);
    });
    // Lists of rules a newer version writes are left out, by name, so the user is told.
    for (const auto& [key, value] : document.items()) {
        if (value.is_array() && !known.contains(key)) {
            pack.unknownKinds.append(QString::fromStdString(key));
        }
    }
    return pack;
}

} // namespace

std::variant<QuenloftRulePack, RulePackError> decodeRulePack(const QByteArray& data) {
    if (data.size() > rulePackMaxBytes) {
        return RulePackError::decodeFailed(
            QStringLiteral("the file is larger than %1 MiB").arg(rulePackMaxBytes / (1024 * 1024)));
    }
    LimitScan scan;
    if (!json::sax_parse(data.constBegin(), data.constEnd(), &scan)) {
        return RulePackError::decodeFailed(scan.failure);
    }
    QuenloftRulePack pack;
    try {
        pack = readPack(json::parse(data.constBegin(), data.constEnd()));
    } catch (const DecodeFailure& failure) {
        return RulePackError::decodeFailed(failure.reason);
    } catch (const json::exception& error) {
        return RulePackError::decodeFailed(QString::fromUtf8(error.what()));
    }
    if (pack.format != QLatin1String(QuenloftRulePack::formatName)) {
        return RulePackError::invalidFormat(pack.format);
    }
    if (pack.schemaVersion >= QuenloftRulePack::firstUnsupportedSchemaVersion) {
        return RulePackError::unsupportedSchema(pack.schemaVersion);
    }
    return pack;
}

bool isRulePackData(const QByteArray& data) {
    FormatScan scan;
    if (!json::sax_parse(data.constBegin(), data.constEnd(), &scan)) {
        return false;
    }
    return scan.format == std::optional<std::string>(QuenloftRulePack::formatName);
}
