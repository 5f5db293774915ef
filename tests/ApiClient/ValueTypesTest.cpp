// The API client's value types: strict JSON reading, the written form, equality and row operations.
#include "ApiClient/Model/ApiEnvironment.h"
#include "ApiClient/Model/PostmanGroup.h"
#include "ApiClient/Model/PostmanRequestDraft.h"

#include "ApiClientTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

const char* kId = "6f1c2c0e-8e43-4e5b-9e0b-3c1c1e1b1a10";
const char* kRowId = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";

json row(bool enabled = true) {
    return json{{"id", kRowId}, {"key", "k"}, {"value", "v"}, {"isEnabled", enabled}};
}

json minimalDraft() {
    return json{
        {"id", kId},           {"name", "n"},        {"method", "GET"},          {"url", "{{base}}/x"},
        {"folderHost", "api"}, {"query", {row()}},   {"headers", json::array()}, {"body", ""},
        {"bodyType", "JSON"},  {"updatedAt", 86400}, {"unknownKey", 1}};
}

TEST(ApiClientValueTypes, DraftOptionalKeysAbsentOrNullGiveDefaultsAndAreAllWrittenBack) {
    json withNulls = minimalDraft();
    for (const char* key : {"authType", "authConfig", "preRequestScript", "testScript"})
        withNulls[key] = nullptr;
    for (const json& input : {minimalDraft(), withNulls}) {
        const auto draft = PostmanRequestDraft::fromJson(input);
        ASSERT_TRUE(draft.has_value()) << input.dump();
        EXPECT_EQ(draft->authType, AuthType::none);
        EXPECT_TRUE(draft->authConfig.empty());
        EXPECT_TRUE(draft->preRequestScript.isEmpty());
        const json written = draft->toJson();
        EXPECT_EQ(written.size(), 14u);
        EXPECT_EQ(written["authType"], "No Auth");
        EXPECT_EQ(written["authConfig"], json::object());
        EXPECT_EQ(written["preRequestScript"], "");
        EXPECT_EQ(written["testScript"], "");
        EXPECT_EQ(written["id"], "6F1C2C0E-8E43-4E5B-9E0B-3C1C1E1B1A10");
        EXPECT_EQ(written["query"][0]["id"], kRowId);
        EXPECT_FALSE(written.contains("unknownKey"));
    }
}

TEST(ApiClientValueTypes, DraftReadingFailsAsAWholeOnAnyDeparture) {
    struct Case {
        const char* what;
        std::function<void(json&)> edit;
    } cases[] = {
        {"unknown authType", [](json& j) { j["authType"] = "Digest"; }},
        {"lower-case raw", [](json& j) { j["bodyType"] = "raw"; }},
        {"no updatedAt", [](json& j) { j.erase("updatedAt"); }},
        {"updatedAt as text", [](json& j) { j["updatedAt"] = "2001-01-01T00:00:00Z"; }},
        {"null name", [](json& j) { j["name"] = nullptr; }},
        {"braced id", [](json& j) { j["id"] = std::string("{") + kId + "}"; }},
        {"id not a UUID", [](json& j) { j["id"] = "123"; }},
        {"row without isEnabled", [](json& j) { j["query"][0].erase("isEnabled"); }},
        {"row flag as number", [](json& j) { j["query"][0]["isEnabled"] = 1; }},
        {"authConfig value not text",
         [](json& j) {
             j["authConfig"] = {{"token", 5}};
         }},
    };
    for (const auto& c : cases) {
        json input = minimalDraft();
        c.edit(input);
        EXPECT_FALSE(PostmanRequestDraft::fromJson(input).has_value()) << c.what;
        EXPECT_FALSE(PostmanRequestDraft::listFromJson(json::array({minimalDraft(), input})).has_value())
            << c.what;
    }
    json raw = minimalDraft();
    raw["bodyType"] = "Raw";
    EXPECT_EQ(PostmanRequestDraft::fromJson(raw)->bodyType, RequestBodyType::raw);
}

TEST(ApiClientValueTypes, UpdatedAtIsWrittenAsSecondsSince2001) {
    PostmanRequestDraft draft = *PostmanRequestDraft::fromJson(minimalDraft());
    for (const auto& [seconds, text] :
         std::vector<std::pair<double, std::string>>{{0, "0"}, {86400, "86400"}, {1.5, "1.5"}}) {
        draft.updatedAt = seconds;
        EXPECT_EQ(draft.toJson()["updatedAt"].dump(), text);
    }
}

TEST(ApiClientValueTypes, EnvironmentRoundTripAndEquality) {
    ApiEnvironment env;
    env.name = "Prod";
    env.variables = {EnvVariable::make("a", "1"), EnvVariable::make("b", "2")};
    const json written = env.toJson();
    EXPECT_FALSE(written.contains("collectionScopeKey"));
    const auto back = ApiEnvironment::listFromJson(json::array({written}));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->first(), env);

    ApiEnvironment swapped = env;
    std::swap(swapped.variables[0], swapped.variables[1]);
    EXPECT_NE(swapped, env);
    json noSecret = written;
    noSecret["variables"][0].erase("isSecret");
    EXPECT_FALSE(ApiEnvironment::listFromJson(json::array({noSecret})).has_value());

    KVRow a = KVRow::make("k", "v");
    KVRow b = KVRow::make("k", "v");
    EXPECT_NE(a, b);
    b.id = a.id;
    EXPECT_EQ(a, b);
}

TEST(ApiClientValueTypes, EnabledVariableValuesKeepsFirstOfEachNonEmptyEnabledKey) {
    ApiEnvironment env;
    env.variables = {EnvVariable::make("a", "1"), EnvVariable::make("a", "2"),
                     EnvVariable::make("b", "3", false), EnvVariable::make("", "4"),
                     EnvVariable::make(" ", "5")};
    const QMap<QString, QString> expected{{"a", "1"}, {" ", "5"}};
    EXPECT_EQ(env.enabledVariableValues(), expected);
}

TEST(ApiClientValueTypes, RowOperations) {
    const QList<KVPair> sorted = sortedHeaderPairs({{"b", "1"}, {"A", "2"}, {"c", "3"}});
    EXPECT_EQ(sorted, (QList<KVPair>{{"A", "2"}, {"b", "1"}, {"c", "3"}}));

    QList<KVRow> rows{KVRow::make("Content-Type", "1"), KVRow::make("x", "2"),
                      KVRow::make("CONTENT-TYPE", "3"), KVRow::make("Content-Type ", "4", false)};
    removeRows("content-type", rows);
    EXPECT_EQ(rowPairs(rows), (QList<KVPair>{{"x", "2"}, {"Content-Type ", "4"}}));
    EXPECT_EQ(rowPairs(enabledRows(rows)), (QList<KVPair>{{"x", "2"}}));

    const QList<KVRow> made = makeEnabledRows({{"k", "v"}, {"k", "v"}});
    ASSERT_EQ(made.size(), 2);
    EXPECT_NE(made[0].id, made[1].id);
    EXPECT_TRUE(made[0].isEnabled && made[1].isEnabled);
}

TEST(ApiClientValueTypes, GroupsReadStrictly) {
    const json groups = json::array({{{"host", "api"}, {"items", json::array({minimalDraft()})}}});
    const auto read = PostmanGroup::listFromJson(groups);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->first().items.first().url, "{{base}}/x");
    EXPECT_FALSE(PostmanGroup::listFromJson(json::array({{{"host", "api"}}})).has_value());
}

} // namespace
