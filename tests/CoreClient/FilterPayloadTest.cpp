#include "CoreClient/FilterPayload.h"
#include "Sidebar/FilterManager.h"

#include <gtest/gtest.h>

namespace {

PinnedPattern pattern(const char* id, const char* domain, std::optional<QString> prefix, quint64 created) {
    return PinnedPattern{QString::fromLatin1(id), QStringLiteral("Name ") + QString::fromLatin1(domain),
                         QString::fromLatin1(domain), std::move(prefix), created};
}

TEST(FilterPayloadTest, WithoutSelectedPatternTheKeyIsLeftOut) {
    FilterPayload payload;
    payload.show_all = false;
    payload.filter_type = FilterManager::wireName(FilterManager::FilterType::restAPI);
    payload.pinned_patterns = {pattern("A1", "api.example.com", std::nullopt, 1700000000000ULL),
                               pattern("B2", "cdn.example.com", QStringLiteral("/img"), 5)};

    EXPECT_EQ(payload.toJsonBytes(),
              QByteArray("{\"show_all\":false,\"filter_type\":\"rest_api\",\"pinned_patterns\":["
                         "{\"id\":\"A1\",\"name\":\"Name api.example.com\",\"domain\":\"api.example.com\","
                         "\"created_at\":1700000000000},"
                         "{\"id\":\"B2\",\"name\":\"Name cdn.example.com\",\"domain\":\"cdn.example.com\","
                         "\"path_prefix\":\"/img\",\"created_at\":5}]}"));
}

TEST(FilterPayloadTest, SelectedPatternIsAnObjectWithSnakeCaseKeys) {
    FilterPayload payload;
    payload.show_all = true;
    payload.selected_pattern = pattern("C3", "shop.example", QStringLiteral("/v2"), 42);
    payload.filter_type = FilterManager::wireName(FilterManager::FilterType::errors);

    const auto json = nlohmann::json::parse(payload.toJsonBytes().toStdString());
    EXPECT_EQ(json,
              nlohmann::json::parse(R"({"show_all": true, "filter_type": "errors", "pinned_patterns": [],
        "selected_pattern": {"id": "C3", "name": "Name shop.example", "domain": "shop.example",
                             "path_prefix": "/v2", "created_at": 42}})"));
}

TEST(FilterPayloadTest, EveryFilterTypeHasItsWireName) {
    const struct {
        FilterManager::FilterType type;
        const char* title;
        const char* wire;
    } cases[] = {
        {FilterManager::FilterType::all, "All", "all"},
        {FilterManager::FilterType::restAPI, "REST API", "rest_api"},
        {FilterManager::FilterType::graphQL, "GraphQL", "graphql"},
        {FilterManager::FilterType::incomplete, "Incomplete", "incomplete"},
        {FilterManager::FilterType::errors, "Errors", "errors"},
    };
    ASSERT_EQ(FilterManager::allFilterTypes().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(FilterManager::allFilterTypes()[qsizetype(i)], cases[i].type) << cases[i].title;
        EXPECT_EQ(FilterManager::rawValue(cases[i].type), QString::fromLatin1(cases[i].title));
        EXPECT_EQ(FilterManager::wireName(cases[i].type), QString::fromLatin1(cases[i].wire));
        FilterPayload payload;
        payload.filter_type = FilterManager::wireName(cases[i].type);
        EXPECT_EQ(payload.toJson()["filter_type"], cases[i].wire);
    }
}

} // namespace
