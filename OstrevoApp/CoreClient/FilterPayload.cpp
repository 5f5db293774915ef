#include "CoreClient/FilterPayload.h"

nlohmann::ordered_json FilterPayload::toJson() const {
    nlohmann::ordered_json object;
    object["show_all"] = show_all;
    if (selected_pattern) {
        object["selected_pattern"] = selected_pattern->toJson();
    }
    object["filter_type"] = filter_type.toStdString();
    object["pinned_patterns"] = PinnedPattern::listToJson(pinned_patterns);
    return object;
}

QByteArray FilterPayload::toJsonBytes() const {
    return QByteArray::fromStdString(toJson().dump());
}
