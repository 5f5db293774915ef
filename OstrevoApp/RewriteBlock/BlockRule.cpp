#include "RewriteBlock/BlockRule.h"

#include "Platform/Json.h"
#include "RewriteBlock/BlockRuleCodec.h"

using nlohmann::json;
using nlohmann::ordered_json;

QByteArray BlockRule::listToJson(const QList<BlockRule>& rules) {
    ordered_json array = ordered_json::array();
    for (const BlockRule& rule : rules) {
        array.push_back(BlockRuleCodec::toJson(rule));
    }
    return QByteArray::fromStdString(
        Platform::Json::dump(Platform::Json::convertKeysToSnakeCase(array), true));
}

std::optional<QList<BlockRule>> BlockRule::listFromJson(const QByteArray& text) {
    // Values are never converted, only keys: "statusCode" stays as written.
    return Platform::Json::readList<BlockRule>(text, [](const json& element) {
        const json camel = Platform::Json::convertKeysToCamelCase(element);
        return Platform::JsonObjectReader::orNone([&] {
            return BlockRuleCodec::read(
                Platform::JsonObjectReader(camel, {}, Platform::JsonObjectReader::Numbers::integersOnly));
        });
    });
}
