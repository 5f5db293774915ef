#include "Mapping/RequestMapping.h"

#include "Platform/Json.h"
#include "Traffic/TrafficEntry.h"

#include <QDateTime>

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

const char* kMinimal = R"({"id":"m1","method":"GET","url":"https://a.test/x","path":"/x","host":"a.test",
    "statusCode":200,"contentType":""})";

TEST(RequestMappingJson, MinimalRecordTakesDefaults) {
    const double before = Platform::Json::secondsSinceReferenceDate(QDateTime::currentDateTimeUtc());
    auto list = RequestMapping::listFromJson(QByteArray("[") + kMinimal + "]", false);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1);
    const RequestMapping& m = list->at(0);
    EXPECT_EQ(m.name, "Untitled");
    EXPECT_EQ(m.matchMode, MappingMatchMode::Exact);
    EXPECT_FALSE(m.includeSubpaths);
    EXPECT_TRUE(m.isEnabled);
    EXPECT_FALSE(m.responseBody);
    EXPECT_FALSE(m.responseFilePath);
    EXPECT_FALSE(m.bodyPattern);
    EXPECT_GE(m.createdAt, before - 1);
}

TEST(RequestMappingJson, NullsTakeDefaultsAndBadValuesFailTheArray) {
    auto withNulls = RequestMapping::fromJson(json::parse(
        R"({"id":"m","method":"GET","url":"u","path":"/","host":"h","statusCode":200,"contentType":"",
            "isEnabled":null,"matchMode":null,"name":null})"));
    ASSERT_TRUE(withNulls);
    EXPECT_TRUE(withNulls->isEnabled);
    EXPECT_EQ(withNulls->matchMode, MappingMatchMode::Exact);

    const char* bad[] = {
        R"({"id":"m","method":"GET","url":"u","path":"/","host":"h","statusCode":200,"contentType":"","matchMode":"Wildcard"})",
        R"({"id":"m","method":"GET","url":"u","path":"/","host":"h","statusCode":"200","contentType":""})",
        R"({"id":"m","method":"GET","url":"u","path":"/","host":"h","statusCode":200})",
        R"({"id":"m","method":"GET","url":"u","path":"/","host":"h","statusCode":200,"contentType":"","isEnabled":"yes"})",
    };
    for (const char* text : bad) {
        EXPECT_FALSE(RequestMapping::listFromJson(QByteArray("[") + kMinimal + "," + text + "]", false))
            << text;
    }
}

TEST(RequestMappingJson, WritesFieldNamesLeavesAbsentOutAndRoundTrips) {
    RequestMapping m;
    m.id = "R";
    m.name = "Mock";
    m.method = "POST";
    m.url = "https://a.test/*";
    m.path = "/*";
    m.host = "a.test";
    m.matchMode = MappingMatchMode::Wildcard;
    m.includeSubpaths = true;
    m.isEnabled = false;
    m.statusCode = 418;
    m.contentType = "application/json";
    m.responseBody = QString("{\"a\":1}");
    m.createdAt = 786297600.123456;
    const json written = json::parse(m.toJsonBytes().toStdString());
    EXPECT_FALSE(written.contains("bodyPattern"));
    EXPECT_FALSE(written.contains("responseFilePath"));
    EXPECT_EQ(written.at("matchMode"), "wildcard");
    EXPECT_EQ(written.at("includeSubpaths"), true);
    EXPECT_EQ(written.at("statusCode"), 418);
    auto back = RequestMapping::listFromJson(RequestMapping::listToJsonBytes({m}), false);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->at(0), m);
    EXPECT_EQ(back->at(0).createdAt, m.createdAt);
}

TEST(RequestMappingJson, SnakeCaseFromTheCoreReadsLikeFieldNames) {
    const char* snake =
        R"([{"id":"s","name":"n","method":"GET","url":"u","path":"/p","host":"h","match_mode":"wildcard",
        "include_subpaths":true,"is_enabled":false,"status_code":201,"content_type":"text/plain",
        "response_body":"b","body_pattern":"q","created_at":12.5}])";
    auto list = RequestMapping::listFromJson(snake, true);
    ASSERT_TRUE(list);
    const RequestMapping& m = list->at(0);
    EXPECT_EQ(m.matchMode, MappingMatchMode::Wildcard);
    EXPECT_TRUE(m.includeSubpaths);
    EXPECT_FALSE(m.isEnabled);
    EXPECT_EQ(m.statusCode, 201);
    EXPECT_EQ(m.contentType, "text/plain");
    EXPECT_EQ(m.responseBody, QString("b"));
    EXPECT_EQ(m.bodyPattern, QString("q"));
    EXPECT_EQ(m.createdAt, 12.5);
    EXPECT_FALSE(RequestMapping::listFromJson(snake, false))
        << "without conversion the required keys are missing";
}

TEST(MappingWildcard, Table) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*", "anything/at/all", true},
        {"/api/*/items", "/api/42/items", true},
        {"/api/*/items", "/api/42/x/items", true},
        {"/api/*/items", "/API/42/items", false},
        {"/api/*/items", "/api/42/items/9", false},
        {"a.b", "axb", false},
        {"a?c", "abc", false},
        {"a?c", "a?c", true},
        {"a*c", "a\nc", false},
        {"a*c", "a\vc", false},
        {"a*c", "a\fc", false},
        {"a*z", "a\xc2\x85z", false},
        {"a*z", "a\xe2\x80\xa8z", false},
        {"a*z", "a\xe2\x80\xa7z", true},
        {"a*z", "a\xc5\x85z", true},
        {"*b", "*ab", true},
        {"a(b)*", "a(b)[x]", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wildcardMatches(QString::fromUtf8(c.pattern), QString::fromUtf8(c.text)), c.matches)
            << "'" << c.pattern << "' vs '" << c.text << "'";
    }
}

TEST(MappingSubpath, Table) {
    struct Case {
        const char* request;
        const char* base;
        bool below;
    };
    const Case cases[] = {
        {"/api/users/7", "/api/users", true},
        {"/api/users/", "/api/users", true},
        {"/api/usersX", "/api/users", false},
        {"/", "/", true},
        {"/x", "/", false},
        {"/api", " /api ", true},
        {"/api/users", "/api/users/", true},
        {"/API/users/7", "/api/users", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSubpath(QString::fromUtf8(c.request), QString::fromUtf8(c.base)), c.below)
            << "'" << c.request << "' under '" << c.base << "'";
    }
}

TrafficEntry request(const QString& method, const QString& host, const QString& path,
                     const QByteArray& body) {
    TrafficEntry entry;
    entry.id = "e";
    entry.host = host;
    entry.scheme = "https";
    entry.request.method = method;
    entry.request.url = "https://" + host + path;
    entry.request.path = path;
    entry.request.body = body;
    return entry;
}

TEST(FirstMatchingMapping, AnswersWithTheFirstRuleThatMatches) {
    RequestMapping bodyRule;
    bodyRule.id = "body";
    bodyRule.method = "POST";
    bodyRule.path = "/gql";
    bodyRule.host = "a.test";
    bodyRule.bodyPattern = QString::fromUtf8("\"q\":\"ü\"");
    bodyRule.statusCode = 201;

    RequestMapping letters;
    letters.id = "letters";
    letters.method = QString::fromUtf8("pätch");
    letters.path = "/p";
    letters.host = QString::fromUtf8("ÄPI.test");

    RequestMapping any;
    any.id = "any";
    any.method = "post";
    any.url = "-";
    any.path = "/*";
    any.host = "A.TEST";
    any.matchMode = MappingMatchMode::Wildcard;

    RequestMapping off = bodyRule;
    off.id = "off";
    off.isEnabled = false;
    const QList<RequestMapping> rules = {off, bodyRule, letters, any};

    struct Case {
        TrafficEntry entry;
        const char* expected; // nullptr: no rule
    };
    const Case cases[] = {
        {request("POST", "a.test", "/gql", QByteArray("{\"q\":\"\xc3\xbc\"}")), "body"},
        {request("POST", "a.test", "/gql", QByteArray("\xef\xbb\xbf{\"q\":\"\xc3\xbc\"}")), "body"},
        {request("POST", "a.test", "/gql", QByteArray("\xff{\"q\":\"\xc3\xbc\"}")), "any"},
        {request("POST", "a.test", "/gql", QByteArray()), "any"},
        {request(QString::fromUtf8("PÄTCH"), QString::fromUtf8("äpi.TEST"), "/p", {}), "letters"},
        {request("PATCH", QString::fromUtf8("äpi.test"), "/p", {}), nullptr},
        {request("POST", "b.test", "/gql", {}), nullptr},
    };
    for (const auto& c : cases) {
        const auto found = firstMatchingMapping(rules, c.entry);
        const QString text = c.entry.request.method + " " + c.entry.host + " " + c.entry.request.body.toHex();
        if (c.expected) {
            ASSERT_TRUE(found) << text.toStdString();
            EXPECT_EQ(found->id, c.expected) << text.toStdString();
        } else {
            EXPECT_FALSE(found) << text.toStdString();
        }
    }
    const auto whole = firstMatchingMapping(rules, cases[0].entry);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, bodyRule) << "the rule comes back whole";
    EXPECT_FALSE(firstMatchingMapping({}, cases[0].entry));
}

} // namespace
