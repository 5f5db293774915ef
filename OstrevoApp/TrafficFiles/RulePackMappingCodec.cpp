#include "TrafficFiles/RulePackMappingCodec.h"

#include "Mapping/RequestMappingCodec.h"
#include "TrafficFiles/RulePackDates.h"

#include <QDir>

using nlohmann::ordered_json;
using Platform::JsonObjectReader;

namespace {

const RequestMappingCodec::CreatedAt dateText{
    [](double seconds) {
        return ordered_json(rulePackDateText(rulePackDateFromReferenceSeconds(seconds)).toStdString());
    },
    // Whole seconds, as the file would keep them, so a read pack writes back the same.
    [](const JsonObjectReader& r, const char* key) {
        const QDateTime createdAt =
            r.member(key) ? readRulePackDate(r, key)
                          : QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        return rulePackReferenceSeconds(createdAt);
    }};

// Only absolute paths without ".." components are accepted (an empty path means none).
void checkResponseFilePath(const JsonObjectReader& r, const RequestMapping& mapping) {
    if (!mapping.responseFilePath || mapping.responseFilePath->isEmpty()) {
        return;
    }
    const QString& path = *mapping.responseFilePath;
    const QString rule = QStringLiteral("Map Local rule \u201C%1\u201D (%2)").arg(mapping.name, mapping.id);
    if (!QDir::isAbsolutePath(path)) {
        JsonObjectReader::fail(r.pathOf("responseFilePath"),
                               rule + QStringLiteral(" names a relative file path"));
    }
    if (path.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
        JsonObjectReader::fail(r.pathOf("responseFilePath"),
                               rule + QStringLiteral(" names a file path with a \"..\" component"));
    }
}

} // namespace

ordered_json RulePackMappingCodec::toJson(const RequestMapping& mapping) {
    return RequestMappingCodec::toJson(mapping, dateText);
}

RequestMapping RulePackMappingCodec::read(const JsonObjectReader& r) {
    RequestMapping mapping = RequestMappingCodec::read(r, dateText);
    checkResponseFilePath(r, mapping);
    return mapping;
}
