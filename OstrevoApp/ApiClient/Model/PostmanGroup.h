#pragma once

#include "ApiClient/Model/PostmanRequestDraft.h"

// One group of the collections sidebar, as the core's grouping returns it.
struct PostmanGroup {
    QString host;
    QList<PostmanRequestDraft> items;

    static std::optional<QList<PostmanGroup>> listFromJson(const nlohmann::json& value);
    nlohmann::json toJson() const;

    bool operator==(const PostmanGroup& other) const = default;
};
