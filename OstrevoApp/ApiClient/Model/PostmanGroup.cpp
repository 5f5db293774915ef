#include "ApiClient/Model/PostmanGroup.h"

#include "ApiClient/Model/ApiClientJson.h"

using nlohmann::json;

std::optional<QList<PostmanGroup>> PostmanGroup::listFromJson(const json& value) {
    if (!value.is_array())
        return std::nullopt;
    try {
        QList<PostmanGroup> out;
        for (const json& e : value) {
            ApiClientJson::requireObject(e);
            PostmanGroup g;
            g.host = ApiClientJson::requireString(e, "host");
            for (const json& item : ApiClientJson::requireArray(e, "items"))
                g.items.append(PostmanRequestDraft::read(item));
            out.append(g);
        }
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

json PostmanGroup::toJson() const {
    return json{{"host", host.toStdString()}, {"items", PostmanRequestDraft::listToJson(items)}};
}
