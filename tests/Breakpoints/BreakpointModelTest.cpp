#include "Breakpoints/BreakpointRule.h"
#include "Breakpoints/BreakpointState.h"

#include "Platform/Json.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

TEST(BreakpointConditionsSummary, TableOfConditions) {
    struct Case {
        BreakpointConditions conditions;
        const char* expected;
    };
    const QString empty;
    const Case cases[] = {
        {{}, "No conditions (matches nothing; use * for any URL)"},
        {{.bodyPattern = empty}, "No conditions (matches nothing; use * for any URL)"},
        {{.method = empty}, "Method: "},
        {{.urlPattern = QString("https://a/*"), .method = QString("POST")}, "Method: POST, URL: https://a/*"},
        {{.host = QString("a.b"), .statusCode = -4}, "Host: a.b, Status: -4"},
        {{.urlPattern = QString("u"),
          .method = QString("GET"),
          .host = QString("h"),
          .statusCode = 404,
          .bodyPattern = QString("x")},
         "Method: GET, Host: h, URL: u, Status: 404, Body: x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.conditions.summary(), QString::fromUtf8(c.expected));
    }
}

TEST(BreakpointRuleJson, AppFormUsesFieldNamesAndLeavesAbsentConditionsOut) {
    BreakpointRule rule;
    rule.id = "R1";
    rule.name = "POST /graphql";
    rule.isEnabled = false;
    rule.breakOnRequest = true;
    rule.breakOnResponse = false;
    rule.conditions.urlPattern = "https://api.test/graphql";
    rule.conditions.statusCode = 500;
    EXPECT_EQ(json::parse(rule.toJsonBytes().toStdString()),
              json::parse(R"({"id":"R1","name":"POST /graphql","isEnabled":false,"breakOnRequest":true,
                  "breakOnResponse":false,"conditions":{"urlPattern":"https://api.test/graphql","statusCode":500}})"));
}

TEST(BreakpointRuleJson, ReadsCoreFormAndFieldNameFormAlike) {
    const char* snake = R"({"id":"A","name":"n","is_enabled":true,"break_on_request":false,
        "break_on_response":true,"conditions":{"url_pattern":"u","status_code":404,"body_pattern":null}})";
    const char* camel = R"({"id":"A","name":"n","isEnabled":true,"break_on_request":false,
        "breakOnResponse":true,"conditions":{"urlPattern":"u","statusCode":404}})";
    auto a = BreakpointRule::fromCoreJsonText(snake);
    auto b = BreakpointRule::fromCoreJsonText(camel);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->conditions.urlPattern, QString("u"));
    EXPECT_EQ(a->conditions.statusCode, 404);
    EXPECT_FALSE(a->conditions.bodyPattern);
    EXPECT_FALSE(a->breakOnRequest);
}

TEST(BreakpointRuleJson, RejectsMissingOrMistypedValues) {
    const char* bad[] = {
        R"({"id":"A","name":"n","is_enabled":true,"break_on_request":true,"conditions":{}})",
        R"({"id":"A","name":"n","is_enabled":"yes","break_on_request":true,"break_on_response":true,"conditions":{}})",
        R"({"id":"A","name":"n","is_enabled":true,"break_on_request":true,"break_on_response":true,"conditions":null})",
        R"({"id":"A","name":"n","is_enabled":true,"break_on_request":true,"break_on_response":true,"conditions":{"status_code":4.5}})",
        R"({"id":"A","name":"n","is_enabled":true,"break_on_request":true,"break_on_response":true,"conditions":{"status_code":"404"}})",
        R"({"id":"A","is_enabled":true,"break_on_request":true,"break_on_response":true,"conditions":{}})",
    };
    for (const char* text : bad) {
        EXPECT_FALSE(BreakpointRule::fromCoreJsonText(text)) << text;
    }
    auto empty = BreakpointRule::fromCoreJsonText(
        R"({"id":"A","name":"n","is_enabled":true,"break_on_request":true,"break_on_response":true,"conditions":{}})");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->conditions, BreakpointConditions{});

    const QByteArray list =
        QByteArray("[") + bad[0] + "," +
        R"({"id":"B","name":"n","is_enabled":true,"break_on_request":true,"break_on_response":true,"conditions":{}}])";
    EXPECT_FALSE(BreakpointRule::listFromCoreJsonText(list)) << "one bad rule fails the list";
}

TEST(BreakpointRuleEquality, AbsentDiffersFromEmpty) {
    BreakpointRule a;
    a.id = "x";
    BreakpointRule b = a;
    b.conditions.urlPattern = QString();
    EXPECT_NE(a, b);
    EXPECT_EQ(a, BreakpointRule(a));
}

TEST(BreakpointStateInfoJson, BadExchangeValuesAreDroppedOneByOne) {
    const char* text = R"({"id":"p1","entry_id":"e1","stage":"request","original_request":null,
        "modified_request":"oops","original_response":{"status_code":200,"status_text":"OK","version":"HTTP/1.1",
        "headers":{},"body":[104,105],"timestamp":5},"extra":1})";
    auto info = BreakpointStateInfo::fromJsonText(text);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->id, "p1");
    EXPECT_EQ(info->entryId, "e1");
    EXPECT_FALSE(info->originalRequest);
    EXPECT_FALSE(info->modifiedRequest);
    ASSERT_TRUE(info->originalResponse);
    EXPECT_EQ(info->originalResponse->body, QByteArray("hi"));
}

TEST(BreakpointStateInfoJson, MissingEntryIdFailsTheObjectAndItsArray) {
    QString error;
    EXPECT_FALSE(BreakpointStateInfo::fromJsonText(R"({"id":"p1","stage":"request"})", &error));
    EXPECT_TRUE(error.contains("entry_id"));
    EXPECT_FALSE(BreakpointStateInfo::listFromJsonText(
        R"([{"id":"p1","entry_id":"e","stage":"request"},{"id":"p2","stage":"request"}])"));
}

TEST(BreakpointStateFromInfo, OnlyExactRequestGivesRequestStage) {
    const std::pair<const char*, BreakpointState::BreakpointStage> cases[] = {
        {"request", BreakpointState::BreakpointStage::request},
        {"Request", BreakpointState::BreakpointStage::response},
        {"", BreakpointState::BreakpointStage::response},
        {"response", BreakpointState::BreakpointStage::response},
    };
    for (const auto& [stage, expected] : cases) {
        BreakpointStateInfo info;
        info.id = "p";
        info.entryId = "e";
        info.stage = QString::fromUtf8(stage);
        const auto state = BreakpointState::fromInfo(info);
        EXPECT_EQ(state.stage, expected) << stage;
        EXPECT_FALSE(state.action);
    }
}

} // namespace
