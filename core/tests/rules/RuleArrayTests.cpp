// Rule arrays as the app sends them: whole-array acceptance, what each accepted rule does, and what a
// refused array leaves in force.
#include "engine/Engine.h"
#include "rules/CompiledRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ostrevo::core;
using rules::RequestView;

namespace {

const RequestView kGet{
    "GET", "https://api.example.test/v1/items?x=1", "api.example.test", "/v1/items?x=1", "https", 443};
const RequestView kPost{"POST", "https://api.example.test/graphql", "api.example.test", "/graphql", "https",
                        443};

std::string blockedBy(const Engine& engine, const RequestView& request) {
    const auto rules = engine.compiledRules();
    const auto* rule = rules::firstBlockRule(*rules, request);
    return rule ? rule->id : "";
}

TEST(BlockRules, FirstEnabledMatchingRuleWithItsParsedAction) {
    Engine engine;
    ASSERT_EQ(
        engine.setRuleSet(
            rules::RuleSetKind::Block,
            R"([{"id":"off","name":"n","is_enabled":false,"url_pattern":"example","action":{"type":"networkError"}},)"
            R"({"id":"post","name":"n","is_enabled":true,"url_pattern":"*.example.test","method":" post ",)"
            R"("action":{"type":"statusCode","code":70000}},)"
            R"({"id":"any","name":"n","isEnabled":true,"urlPattern":"\/v1\/","method":null,)"
            R"("action":{"type":"statusCode","code":451}}])"),
        OSTREVO_OK);
    const auto rules = engine.compiledRules();
    const auto* post = rules::firstBlockRule(*rules, kPost);
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->id, "post");
    EXPECT_EQ(post->status, 403) << "an unusable code falls back";
    const auto* get = rules::firstBlockRule(*rules, kGet);
    ASSERT_NE(get, nullptr);
    EXPECT_EQ(get->id, "any") << "the disabled rule and the POST-only rule are passed over";
    EXPECT_EQ(get->status, 451);
    EXPECT_EQ(get->action, rules::BlockRule::Action::StatusCode);
    const RequestView tunnel{"CONNECT", "https://ads.test/", "ads.test", "/", "https", 443};
    ASSERT_EQ(
        engine.setRuleSet(
            rules::RuleSetKind::Block,
            R"([{"id":"ads","name":"n","is_enabled":true,"url_pattern":"ads","action":{"type":"networkError"}}])"),
        OSTREVO_OK);
    EXPECT_EQ(blockedBy(engine, tunnel), "ads") << "CONNECT targets are matched too";
}

// Each refused array must leave the previous set acting, not a half-read one.
TEST(RuleArrays, OneBadElementRefusesTheWholeArrayAndKeepsThePreviousSet) {
    const std::string goodBlock =
        R"({"id":"B1","name":"n","is_enabled":true,"url_pattern":"example","action":{"type":"networkError"}})";
    const std::vector<std::string> badBlocks = {
        "[",
        R"({"id":"x"})",
        "[1]",
        "[" + goodBlock + ",null]",
        R"([{"name":"n","is_enabled":true,"url_pattern":"a","action":{"type":"networkError"}}])",
        R"([{"id":"x","name":1,"is_enabled":true,"url_pattern":"a","action":{"type":"networkError"}}])",
        R"([{"id":"x","name":"n","url_pattern":"a","action":{"type":"networkError"}}])",
        R"([{"id":"x","name":"n","is_enabled":"yes","url_pattern":"a","action":{"type":"networkError"}}])",
        R"([{"id":"x","name":"n","is_enabled":true,"url_pattern":5,"action":{"type":"networkError"}}])",
        R"([{"id":"x","name":"n","is_enabled":true,"url_pattern":"a"}])",
        R"([{"id":"x","name":"n","is_enabled":true,"url_pattern":"a","action":{"type":"drop"}}])",
        R"([{"id":"x","name":"n","is_enabled":true,"url_pattern":"a","action":{"type":"statusCode"}}])",
        R"([{"id":"x","name":"n","is_enabled":true,"url_pattern":"a","action":{"type":"statusCode","code":"404"}}])",
        R"([{"id":"x","name":"n","is_enabled":true,"url_pattern":"a","method":5,"action":{"type":"networkError"}}])",
    };
    const std::string goodRewrite =
        R"({"id":"W1","name":"n","is_enabled":true,"url_pattern":"example","request":{"add_headers":[],)"
        R"("replace_headers":[],"remove_headers":[]},"response":{"add_headers":[],"replace_headers":[],)"
        R"("remove_headers":[]}})";
    const auto rewriteWith = [](const std::string& request, const std::string& response) {
        return R"([{"id":"x","name":"n","is_enabled":true,"url_pattern":"a","request":)" + request +
               R"(,"response":)" + response + "}]";
    };
    const std::string edit = R"({"add_headers":[],"replace_headers":[],"remove_headers":[]})";
    // The keys a rewrite rule shares with a block rule, each left out or of another type.
    const auto rewriteHead = [&edit](const std::string& head) {
        return "[{" + head + R"(,"request":)" + edit + R"(,"response":)" + edit + "}]";
    };
    const std::vector<std::string> badRewrites = {
        "{}",
        "[" + goodRewrite + ",[]]",
        R"([{"id":"x","name":"n","is_enabled":true,"url_pattern":"a","request":{"add_headers":[],"replace_headers":[],"remove_headers":[]}}])",
        rewriteWith("[]", edit),
        rewriteWith(R"({"replace_headers":[],"remove_headers":[]})", edit),
        rewriteWith(R"({"add_headers":[{"name":"X-A"}],"replace_headers":[],"remove_headers":[]})", edit),
        rewriteWith(R"({"add_headers":[],"replace_headers":[{"name":1,"value":"v"}],"remove_headers":[]})",
                    edit),
        rewriteWith(R"({"add_headers":[],"replace_headers":[],"remove_headers":[5]})", edit),
        rewriteWith(R"({"add_headers":[],"replace_headers":[],"remove_headers":"X-A"})", edit),
        rewriteWith(R"({"add_headers":[],"replace_headers":[],"remove_headers":[],"body":"x"})", edit),
        rewriteWith(
            edit,
            R"({"add_headers":[],"replace_headers":[],"remove_headers":[],"body":{"mode":"REPLACE","replace_with":""}})"),
        rewriteWith(
            edit,
            R"({"add_headers":[],"replace_headers":[],"remove_headers":[],"body":{"mode":"replace_all","replace_with":""}})"),
        rewriteWith(
            edit, R"({"add_headers":[],"replace_headers":[],"remove_headers":[],"body":{"mode":"replace"}})"),
        rewriteWith(
            edit,
            R"({"add_headers":[],"replace_headers":[],"remove_headers":[],"body":{"mode":"findAndReplace","find":5,"replace_with":""}})"),
        rewriteWith(edit,
                    R"({"add_headers":[],"replace_headers":[],"remove_headers":[],"status_code":"200"})"),
        rewriteWith(edit,
                    R"({"add_headers":[],"replace_headers":[],"remove_headers":[],"status_code":200.5})"),
        rewriteHead(R"("name":"n","is_enabled":true,"url_pattern":"a")"),
        rewriteHead(R"("id":7,"name":"n","is_enabled":true,"url_pattern":"a")"),
        rewriteHead(R"("id":"x","name":1,"is_enabled":true,"url_pattern":"a")"),
        rewriteHead(R"("id":"x","name":"n","url_pattern":"a")"),
        rewriteHead(R"("id":"x","name":"n","is_enabled":"yes","url_pattern":"a")"),
        rewriteHead(R"("id":"x","name":"n","is_enabled":true)"),
        rewriteHead(R"("id":"x","name":"n","is_enabled":true,"url_pattern":5)"),
        rewriteHead(R"("id":"x","name":"n","is_enabled":true,"url_pattern":"a","method":5)"),
    };
    const std::string goodRemote =
        R"({"id":"M1","enabled":true,"sourcePattern":"api.example.test","destinationScheme":"http",)"
        R"("destinationHost":"127.0.0.1","destinationPort":8080})";
    const std::vector<std::string> badRemotes = {
        "null",
        "[" + goodRemote + ",\"x\"]",
        R"([{"id":"x","sourcePattern":"a","destinationScheme":"http","destinationHost":"h"}])",
        R"([{"id":"x","enabled":true,"sourcePattern":null,"destinationScheme":"http","destinationHost":"h"}])",
        R"([{"id":"x","enabled":true,"sourcePattern":"a","destinationScheme":"http","destinationHost":"h","destinationPort":"80"}])",
        R"([{"id":"x","enabled":true,"sourcePattern":"a","destinationScheme":"http","destinationHost":"h","destinationPort":80.5}])",
    };

    Engine engine;
    ASSERT_EQ(engine.setRuleSet(rules::RuleSetKind::Block, ("[" + goodBlock + "]").c_str()), OSTREVO_OK);
    ASSERT_EQ(engine.setRuleSet(rules::RuleSetKind::Rewrite, ("[" + goodRewrite + "]").c_str()), OSTREVO_OK);
    ASSERT_EQ(engine.setRuleSet(rules::RuleSetKind::MapRemote, ("[" + goodRemote + "]").c_str()), OSTREVO_OK);
    const auto inForce = [&] {
        const auto rules = engine.compiledRules();
        std::string out;
        if (const auto* b = rules::firstBlockRule(*rules, kGet))
            out += b->id;
        rules::forEachRewriteRule(*rules, kGet, [&](const rules::RewriteRule& r) { out += "," + r.id; });
        if (const auto* m = rules::firstMapRemoteRule(*rules, kGet))
            out += "," + m->id + "->" + m->host + ":" + std::to_string(m->port);
        return out;
    };
    ASSERT_EQ(inForce(), "B1,W1,M1->127.0.0.1:8080");
    for (const auto& bad : badBlocks)
        EXPECT_EQ(engine.setRuleSet(rules::RuleSetKind::Block, bad.c_str()), OSTREVO_ERR_INVALID_ARGUMENT)
            << bad;
    for (const auto& bad : badRewrites)
        EXPECT_EQ(engine.setRuleSet(rules::RuleSetKind::Rewrite, bad.c_str()), OSTREVO_ERR_INVALID_ARGUMENT)
            << bad;
    for (const auto& bad : badRemotes)
        EXPECT_EQ(engine.setRuleSet(rules::RuleSetKind::MapRemote, bad.c_str()), OSTREVO_ERR_INVALID_ARGUMENT)
            << bad;
    EXPECT_EQ(engine.setRuleSet(rules::RuleSetKind::Block, nullptr), OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(inForce(), "B1,W1,M1->127.0.0.1:8080");

    // "[]" is a valid empty set.
    const auto before = engine.compiledRules();
    for (auto kind : {rules::RuleSetKind::Block, rules::RuleSetKind::Rewrite, rules::RuleSetKind::MapRemote})
        EXPECT_EQ(engine.setRuleSet(kind, "[]"), OSTREVO_OK);
    EXPECT_EQ(inForce(), "");
    EXPECT_EQ(rules::firstBlockRule(*before, kGet)->id, "B1") << "a snapshot taken earlier stays whole";
}

TEST(MapRemoteRules, UnusableDestinationsAreIgnoredNotRefused) {
    Engine engine;
    const auto rule = [](const char* id, const char* scheme, const char* host, const char* port) {
        return std::string(R"({"id":")") + id + R"(","enabled":true,"sourcePattern":"*.example.test",)" +
               R"("destinationScheme":")" + scheme + R"(","destinationHost":")" + host + R"(")" +
               (port ? std::string(R"(,"destinationPort":)") + port : std::string()) + "}";
    };
    const std::string list =
        "[" + rule("ftp", "ftp", "h.test", nullptr) + "," + rule("blank", "http", "  ", nullptr) + "," +
        rule("zero", "http", "h.test", "0") + "," + rule("big", "http", "h.test", "70000") + "," +
        rule("negative", "http", "h.test", "-1") + "," +
        rule("huge", "http", "h.test", "18446744073709551615") + "," +
        rule("split", "http", "h.test\\r\\nX: 1", nullptr) + "," +
        R"({"id":"off","enabled":false,"sourcePattern":"*","destinationScheme":"http","destinationHost":"h"},)" +
        rule("good", " HTTPS ", " h.test ", nullptr) + "]";
    ASSERT_EQ(engine.setRuleSet(rules::RuleSetKind::MapRemote, list.c_str()), OSTREVO_OK);
    const auto rules = engine.compiledRules();
    ASSERT_EQ(rules->mapRemote->size(), 1u);
    const auto* hit = rules::firstMapRemoteRule(*rules, kGet);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->id, "good");
    EXPECT_TRUE(hit->https);
    EXPECT_EQ(hit->host, "h.test");
    EXPECT_EQ(hit->port, 443) << "https without a port";
}

TEST(RewriteRules, EveryMatchingRuleInOrderWithHeadersThatCannotSplitAMessage) {
    Engine engine;
    ASSERT_EQ(
        engine.setRuleSet(
            rules::RuleSetKind::Rewrite,
            R"([{"id":"A","name":"n","isEnabled":true,"urlPattern":"api.example.test","request":{"addHeaders":[)"
            R"({"name":"X Bad","value":"1"},{"name":"X-Split","value":"a\r\nInjected: 1"},{"name":"X-Nul","value":"a\u0000b"},)"
            R"({"name":"X-Good","value":"v"}],"replaceHeaders":[{"name":"Accept\n","value":"x"}],)"
            R"("removeHeaders":["bad name","X-Remove"],"body":{"mode":"findAndReplace","find":"","replaceWith":"z"}},)"
            R"("response":{"addHeaders":[],"replaceHeaders":[],"removeHeaders":[],"statusCode":70000,)"
            R"("body":{"mode":"append","replaceWith":"!"}}},)"
            R"({"id":"off","name":"n","is_enabled":false,"url_pattern":"","request":{"add_headers":[],"replace_headers":[],)"
            R"("remove_headers":[]},"response":{"add_headers":[],"replace_headers":[],"remove_headers":[]}},)"
            R"({"id":"get","name":"n","is_enabled":true,"url_pattern":"*","method":"GET","request":{"add_headers":[],)"
            R"("replace_headers":[],"remove_headers":[]},"response":{"add_headers":[],"replace_headers":[],)"
            R"("remove_headers":[],"status_code":201}},)"
            R"({"id":"C","name":"n","is_enabled":true,"url_pattern":"re:graphql$","request":{"add_headers":[],)"
            R"("replace_headers":[],"remove_headers":[]},"response":{"add_headers":[],"replace_headers":[],)"
            R"("remove_headers":[],"status_code":null}}])"),
        OSTREVO_OK);
    const auto rules = engine.compiledRules();
    std::vector<std::string> seen;
    rules::forEachRewriteRule(*rules, kPost, [&](const rules::RewriteRule& r) { seen.push_back(r.id); });
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "C"}));
    seen.clear();
    rules::forEachRewriteRule(*rules, kGet, [&](const rules::RewriteRule& r) { seen.push_back(r.id); });
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "get"}));

    const auto& a = rules->rewrite->at(0);
    ASSERT_EQ(a.request.add.size(), 1u);
    EXPECT_EQ(a.request.add[0].name, "X-Good");
    EXPECT_TRUE(a.request.replace.empty());
    EXPECT_EQ(a.request.removeLower, (std::vector<std::string>{"x-remove"}));
    EXPECT_FALSE(a.request.body) << "finding nothing changes nothing";
    ASSERT_TRUE(a.response.body);
    EXPECT_EQ(a.response.body->mode, rules::BodyEdit::Mode::Append);
    EXPECT_FALSE(a.status) << "an override outside 200-999 is ignored";
    EXPECT_EQ(rules->rewrite->at(2).status, 201);
}

TEST(MapLocalRules, InvalidRuleChangesNothingAndAnswersAreReadyToServe) {
    Engine engine;
    EXPECT_EQ(engine.allMappings(), std::nullopt) << "nothing given yet";
    const std::string base =
        R"("method":"GET","url":"https://api.example.test/v1/items?x=1","path":"/v1/items?x=1",)"
        R"("host":"api.example.test")";
    ASSERT_EQ(
        engine.addMapping(("{\"id\":\"L1\"," + base +
                           R"(,"statusCode":70000,"contentType":"text/plain\r\nX: 1","createdAt":1.25})")
                              .c_str()),
        OSTREVO_OK);
    ASSERT_EQ(engine.addMapping(("{\"id\":\"L2\"," + base +
                                 R"(,"status_code":201,"content_type":"application/json",)"
                                 R"("response_body":"{}"})")
                                    .c_str()),
              OSTREVO_OK);
    const auto listed = engine.allMappings();
    for (
        const char* bad :
        {R"({"id":"L1","method":"GET","url":"u","path":"p","host":"h","statusCode":200,"contentType":"","matchMode":"regex"})",
         R"({"id":"L1","method":"GET","url":"u","path":"p","host":"h","statusCode":"200","contentType":""})",
         R"({"id":"L1","method":"GET","url":"u","path":"p","host":"h","statusCode":200,"contentType":"","isEnabled":"no"})",
         R"({"id":"L1","method":"GET","url":"u","path":"p","host":"h","statusCode":200})", "[]", "{"})
        EXPECT_EQ(engine.addMapping(bad), OSTREVO_ERR_INVALID_ARGUMENT) << bad;
    EXPECT_EQ(engine.allMappings(), listed);

    const auto rules = engine.compiledRules();
    const auto* hit = rules::firstMapLocalRule(*rules, kGet, std::nullopt);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->id, "L1");
    EXPECT_EQ(hit->status, 500);
    EXPECT_EQ(hit->statusText, "Invalid status code 70000 in Map Local rule");
    EXPECT_FALSE(hit->contentType) << "a type that would split the head is dropped";
    EXPECT_NE(hit->json.find(R"("created_at":1.25)"), std::string::npos);

    ASSERT_EQ(engine.removeMapping("L1"), OSTREVO_OK);
    hit = rules::firstMapLocalRule(*engine.compiledRules(), kGet, std::nullopt);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->id, "L2");
    EXPECT_EQ(hit->status, 201);
    EXPECT_EQ(hit->contentType, "application/json");
    EXPECT_EQ(hit->responseBody, "{}");
    EXPECT_EQ(engine.removeMapping("L1"), OSTREVO_ERR_NOT_FOUND);
    ASSERT_EQ(engine.clearMappings(), OSTREVO_OK);
    EXPECT_EQ(rules::firstMapLocalRule(*engine.compiledRules(), kGet, std::nullopt), nullptr);
    EXPECT_EQ(engine.allMappings(), "[]");
}

} // namespace

// Each kind's set lands in its own slot of the snapshot; the slots of the other kinds stay as they were.
TEST(RuleSetKinds, EachKindFillsItsOwnSlotAndNoOther) {
    struct Case {
        rules::RuleSetKind kind;
        const char* oneRule;
    };
    const Case cases[] = {
        {rules::RuleSetKind::MapRemote,
         R"([{"id":"m","enabled":true,"sourcePattern":"a.test","destinationScheme":"http","destinationHost":"b"}])"},
        {rules::RuleSetKind::Block,
         R"([{"id":"b","name":"n","isEnabled":true,"urlPattern":"x","action":{"type":"networkError"}}])"},
        {rules::RuleSetKind::Rewrite,
         R"([{"id":"w","name":"n","isEnabled":true,"urlPattern":"x","request":{"addHeaders":[],)"
         R"("replaceHeaders":[],"removeHeaders":[]},"response":{"addHeaders":[],"replaceHeaders":[],)"
         R"("removeHeaders":[]}}])"},
        {rules::RuleSetKind::ScriptScopes, R"([{"urlPattern":"x"}])"},
    };
    const auto sizes = [](const rules::CompiledRules& c) {
        return std::vector<long>{static_cast<long>(c.mapRemote->size()), static_cast<long>(c.block->size()),
                                 static_cast<long>(c.rewrite->size()),
                                 c.scripts ? static_cast<long>(c.scripts->size()) : -1};
    };
    Engine engine;
    std::vector<long> expected = sizes(*engine.compiledRules());
    ASSERT_EQ(expected, (std::vector<long>{0, 0, 0, -1})) << "no scopes given: every exchange goes to a hook";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_EQ(engine.setRuleSet(cases[i].kind, cases[i].oneRule), OSTREVO_OK) << i;
        expected[i] = 1;
        EXPECT_EQ(sizes(*engine.compiledRules()), expected) << i;
    }
    ASSERT_EQ(engine.setRuleSet(rules::RuleSetKind::ScriptScopes, nullptr), OSTREVO_OK);
    expected[3] = -1;
    EXPECT_EQ(sizes(*engine.compiledRules()), expected) << "null takes the scopes away again";
}
