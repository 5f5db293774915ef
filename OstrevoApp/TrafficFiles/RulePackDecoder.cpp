#include "TrafficFiles/RulePackDecoder.h"

#include "Platform/JsonObjectReader.h"
#include "TrafficFiles/RulePackDates.h"
#include "TrafficFiles/RulePackKinds.h"

#include <nlohmann/json.hpp>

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

using ObjectReader = Platform::JsonObjectReader;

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
        rules.append(readOne(ObjectReader(array[index], ObjectReader::elementPath(pack.pathOf(key), index))));
    }
    return rules;
}

QuenloftRulePack readPack(const json& document) {
    if (!document.is_object()) {
        ObjectReader::fail(QString(), QStringLiteral("the top level is not a JSON object"));
    }
    const ObjectReader r(document, QString());
    QuenloftRulePack pack;
    pack.format = r.string("format");
    pack.schemaVersion = r.integer("schema_version");
    pack.exportedAt = readRulePackDate(r, "exported_at");
    std::set<std::string> known = {"format", "schema_version", "exported_at"};
    forEachRulePackKind([&](const auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        pack.*kind.list = readList<typename Kind::RuleType>(
            r, kind.key, [](const ObjectReader& rule) { return Kind::CodecType::read(rule); });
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
    } catch (const Platform::JsonReadFailure& failure) {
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
