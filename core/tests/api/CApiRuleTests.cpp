// The rule C functions as the app calls them; each test starts from a new process-wide engine.
#include "ostrevo_core.h"

#include "TestSupport.h"
#include "api/CApiText.h"
#include "api/ProcessEngine.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>

using namespace ostrevo::test;
using nlohmann::json;

namespace {

class CApiRules : public ::testing::Test {
protected:
    void SetUp() override {
        dir = makeTempDir("capi-rules");
        ::setenv("OSTREVO_DATA_DIR", dir.c_str(), 1);
        ::setenv("OSTREVO_PORT", "0", 1);
        ostrevo::core::replaceProcessEngine();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    static std::string readFile(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path dir;
};

// Engine-form text of a rule, as the matching functions must answer it.
std::string rule(const std::string& id, bool enabled, bool onRequest, bool onResponse,
                 const std::string& conditions) {
    return R"({"id":")" + id + R"(","name":")" + id + R"(","is_enabled":)" + (enabled ? "true" : "false") +
           R"(,"break_on_request":)" + (onRequest ? "true" : "false") + R"(,"break_on_response":)" +
           (onResponse ? "true" : "false") + R"(,"conditions":)" + conditions + "}";
}

TEST_F(CApiRules, MatchingAnswersTheFirstRuleThatWouldBreakOrNull) {
    ASSERT_EQ(ostrevo_set_ssl_mitm_rules_path((dir / "ssl_mitm_rules.json").c_str()), OSTREVO_OK);
    ASSERT_EQ(ostrevo_init(9090), OSTREVO_OK);
    ASSERT_EQ(ostrevo_start(), OSTREVO_OK);
    OriginServer origin;
    ProxyClient client(ostrevo_get_port());
    ASSERT_TRUE(client.request("GET", origin.base() + "/hello?x=1").ok);
    ASSERT_TRUE(client.request("POST", origin.base() + "/echo", R"({"operationName":"GetUser"})").ok);
    const auto list = waitForSnapshot(pull, [](const json& l) {
        return l.size() == 2 && l[0].contains("duration_ms") && l[1].contains("duration_ms");
    });
    ASSERT_EQ(list.size(), 2u);
    const std::string getId = list[0]["request"]["method"] == "GET" ? list[0]["id"] : list[1]["id"];
    const std::string postId = list[0]["request"]["method"] == "GET" ? list[1]["id"] : list[0]["id"];

    const auto disabled = rule("disabled", false, true, true, R"({"url_pattern":"*"})");
    const auto noCondition = rule("none", true, true, true, R"({"body_pattern":""})");
    const auto neverBreaks = rule("never", true, false, false, R"({"url_pattern":"*"})");
    const auto badRegex = rule("badre", true, true, false, R"({"url_pattern":"re:(["})");
    const auto graphql = rule("graphql", true, true, false,
                              R"({"method":"post","body_pattern":"\"operationName\":\"GetUser\""})");
    const auto notFound = rule("404", true, false, true, R"({"status_code":404})");
    const auto ok =
        rule("ok", true, false, true, R"({"url_pattern":"/hello","host":"127.0.0.1","status_code":200})");
    for (const auto& r : {disabled, noCondition, neverBreaks, badRegex, graphql, notFound, ok})
        ASSERT_EQ(ostrevo_add_breakpoint_rule(r.c_str()), OSTREVO_OK) << r;

    EXPECT_EQ(take(ostrevo_breakpoint_rule_matching_entry_id(postId.c_str())), graphql);
    EXPECT_EQ(take(ostrevo_breakpoint_rule_matching_entry_id(getId.c_str())), ok);
    EXPECT_EQ(take(ostrevo_breakpoint_rule_matching_entry_id("e999999")), "<null>");
    EXPECT_EQ(take(ostrevo_breakpoint_rule_matching_entry_id(nullptr)), "<null>");

    // A refused rule leaves the answers as they were; a removed one stops answering.
    EXPECT_EQ(ostrevo_add_breakpoint_rule(R"({"id":"ok","name":"x","is_enabled":true})"),
              OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(take(ostrevo_breakpoint_rule_matching_entry_id(getId.c_str())), ok);
    ASSERT_EQ(ostrevo_remove_breakpoint_rule("ok"), OSTREVO_OK);
    EXPECT_EQ(take(ostrevo_breakpoint_rule_matching_entry_id(getId.c_str())), "<null>");
    // A replaced rule answers in its new form, in its old place.
    const auto graphqlAny = rule("graphql", true, true, false, R"({"url_pattern":"127.0.0.1"})");
    ASSERT_EQ(ostrevo_add_breakpoint_rule(graphqlAny.c_str()), OSTREVO_OK);
    EXPECT_EQ(take(ostrevo_breakpoint_rule_matching_entry_id(getId.c_str())), graphqlAny);
    EXPECT_EQ(ostrevo_stop(), OSTREVO_OK);
}

TEST_F(CApiRules, MatchingAnEntryGivenAsJson) {
    const auto host = rule("host", true, true, false, R"({"host":"*.example.test"})");
    const auto tunnel =
        rule("tunnel", true, true, false, R"({"url_pattern":"re:^https://secure\\.test:8443/$"})");
    const auto status = rule("status", true, false, true, R"({"status_code":503})");
    for (const auto& r : {host, tunnel, status})
        ASSERT_EQ(ostrevo_add_breakpoint_rule(r.c_str()), OSTREVO_OK);

    const char* har = R"({"id":"har-1","host":"api.example.test","request":{"method":"GET",)"
                      R"("url":"https://api.example.test/v1","path":"/v1","headers":{},"body":[]}})";
    EXPECT_EQ(take(ostrevo_breakpoint_rule_matching_entry(har)), host);
    const char* connect = R"({"id":"replay-2","host":"secure.test","request":{"method":"CONNECT",)"
                          R"("url":"secure.test:8443","path":"secure.test:8443"}})";
    EXPECT_EQ(take(ostrevo_breakpoint_rule_matching_entry(connect)), tunnel)
        << "a CONNECT entry is matched as https://host:port/";
    const char* failed =
        R"({"id":"har-3","host":"other.test","request":{"method":"GET","url":"http://other.test/",)"
        R"("path":"/","body":"text"},"response":{"status_code":503}})";
    EXPECT_EQ(take(ostrevo_breakpoint_rule_matching_entry(failed)), status);
    const char* pending =
        R"({"id":"har-4","host":"other.test","request":{"method":"GET","url":"http://other.test/"}})";
    EXPECT_EQ(take(ostrevo_breakpoint_rule_matching_entry(pending)), "<null>") << "no response, no status";
    for (const char* unreadable : {"{", "[]", R"({"host":"a"})", R"({"request":{"method":1,"url":"u"}})"})
        EXPECT_EQ(take(ostrevo_breakpoint_rule_matching_entry(unreadable)), "<null>") << unreadable;
    EXPECT_EQ(take(ostrevo_breakpoint_rule_matching_entry(nullptr)), "<null>");
}

TEST_F(CApiRules, BreakpointFileInAppFormIsReadAndRewrittenInEngineForm) {
    const auto path = dir / "breakpoint_rules.json";
    std::ofstream(path)
        << R"([{"id":"A","name":"A","isEnabled":true,"breakOnRequest":true,"breakOnResponse":false,)"
           R"("conditions":{"urlPattern":"example","statusCode":null}},)"
           R"({"id":"broken","name":"b"}])";
    static std::mutex mutex;
    static std::condition_variable changed;
    static std::vector<std::string> delivered;
    ostrevo_set_rules_changed_callback([](const char* text) {
        std::lock_guard lock(mutex);
        delivered.emplace_back(text);
        changed.notify_all();
    });
    ASSERT_EQ(ostrevo_set_breakpoint_rules_path(path.c_str()), OSTREVO_OK);
    const auto a = rule("A", true, true, false, R"({"url_pattern":"example"})");
    EXPECT_EQ(take(ostrevo_get_all_breakpoint_rules()), "[" + a + "]");

    const auto b = rule("B", false, false, true, R"({"status_code":500})");
    ASSERT_EQ(ostrevo_add_breakpoint_rule(b.c_str()), OSTREVO_OK);
    EXPECT_EQ(readFile(path), "[" + a + "," + b + "]");
    bool movedAside = false;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        movedAside |= e.path().filename().string().starts_with("breakpoint_rules.json.corrupt-");
    EXPECT_TRUE(movedAside) << "the file with an invalid element is kept aside";
    EXPECT_EQ(ostrevo_remove_breakpoint_rule("nope"), OSTREVO_ERR_NOT_FOUND);

    // The rules-changed deliveries come from the notifier: registration, the path, then the add.
    const std::string expected = "[" + a + "," + b + "]";
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return !delivered.empty() && delivered.back() == expected; }));
    EXPECT_EQ(delivered.front(), "[]");
}

TEST_F(CApiRules, RuleArraysAreAcceptedOrRefusedWhole) {
    EXPECT_EQ(take(ostrevo_get_all_mappings()), "<null>") << "until the app gives its list";
    EXPECT_EQ(ostrevo_remove_mapping("nope"), OSTREVO_ERR_NOT_FOUND);
    EXPECT_EQ(take(ostrevo_get_all_mappings()), "<null>");
    ASSERT_EQ(ostrevo_clear_mappings(), OSTREVO_OK);
    EXPECT_EQ(take(ostrevo_get_all_mappings()), "[]");
    ASSERT_EQ(ostrevo_add_mapping(R"({"id":"L","name":null,"method":"GET","url":"u","path":"p","host":"h",)"
                                  R"("statusCode":200,"contentType":"","createdAt":700000000.5})"),
              OSTREVO_OK);
    const std::string listed =
        R"([{"id":"L","name":"Untitled","method":"GET","url":"u","path":"p","host":"h","match_mode":"exact",)"
        R"("include_subpaths":false,"is_enabled":true,"status_code":200,"content_type":"","created_at":700000000.5}])";
    EXPECT_EQ(take(ostrevo_get_all_mappings()), listed);
    EXPECT_EQ(ostrevo_add_mapping(R"({"id":"L","method":"GET"})"), OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(take(ostrevo_get_all_mappings()), listed);

    const char* block =
        R"([{"id":"B","name":"n","is_enabled":true,"url_pattern":"ads","action":{"type":"networkError"}}])";
    EXPECT_EQ(ostrevo_set_block_rules(block), OSTREVO_OK);
    EXPECT_EQ(ostrevo_set_block_rules(R"([{"id":"B","name":"n","is_enabled":true,"url_pattern":"ads"}])"),
              OSTREVO_ERR_INVALID_ARGUMENT);
    const char* rewrite =
        R"([{"id":"W","name":"n","isEnabled":true,"urlPattern":"a","request":{"addHeaders":[],)"
        R"("replaceHeaders":[],"removeHeaders":[]},"response":{"addHeaders":[],)"
        R"("replaceHeaders":[],"removeHeaders":[]}}])";
    EXPECT_EQ(ostrevo_set_rewrite_rules(rewrite), OSTREVO_OK);
    EXPECT_EQ(ostrevo_set_rewrite_rules(R"([{"id":"W","name":"n","is_enabled":true,"url_pattern":"a"}])"),
              OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(
        ostrevo_set_map_remote_rules(
            R"([{"id":"M","enabled":true,"sourcePattern":"a","destinationScheme":"gopher","destinationHost":"h"}])"),
        OSTREVO_OK)
        << "an unusable destination is ignored, not refused";
    EXPECT_EQ(ostrevo_set_map_remote_rules(R"([{"id":"M","enabled":true}])"), OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ostrevo_set_map_remote_rules(nullptr), OSTREVO_ERR_INVALID_ARGUMENT);
}

TEST_F(CApiRules, PausedItemFunctionsWithNothingPaused) {
    static std::mutex mutex;
    static std::condition_variable changed;
    static std::vector<std::string> lists;
    static int hits = 0;
    ostrevo_set_active_breakpoints_changed_callback([](const char* text) {
        std::lock_guard lock(mutex);
        lists.emplace_back(text);
        changed.notify_all();
    });
    ostrevo_set_breakpoint_callback([](const char*) {
        std::lock_guard lock(mutex);
        ++hits;
    });
    const auto listsDelivered = [](std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return lists.size() >= count; });
        return lists;
    };
    EXPECT_EQ(listsDelivered(1), std::vector<std::string>{"[]"}) << "the current list, at registration";

    const char* request = R"({"method":"GET","url":"http://a.test/","path":"/","version":"HTTP/1.1",)"
                          R"("headers":{},"body":[],"timestamp":1})";
    const char* response = R"({"status_code":200,"status_text":"OK","version":"HTTP/1.1","headers":{},)"
                           R"("body":[],"timestamp":1})";
    EXPECT_EQ(ostrevo_execute_breakpoint("p1", request), OSTREVO_ERR_NOT_FOUND);
    EXPECT_EQ(ostrevo_execute_breakpoint("p1", "{"), OSTREVO_ERR_NOT_FOUND) << "the id decides first";
    EXPECT_EQ(ostrevo_execute_breakpoint("e1", request), OSTREVO_ERR_NOT_FOUND) << "an entry id is no item";
    EXPECT_EQ(ostrevo_execute_breakpoint(nullptr, request), OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ostrevo_execute_response_breakpoint("p1", response), OSTREVO_ERR_NOT_FOUND);
    EXPECT_EQ(ostrevo_execute_response_breakpoint(nullptr, response), OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ostrevo_abort_breakpoint("p1"), OSTREVO_ERR_NOT_FOUND);
    EXPECT_EQ(ostrevo_abort_breakpoint(nullptr), OSTREVO_ERR_INVALID_ARGUMENT);

    // Stop releases every pause and tells the app the list is empty.
    ASSERT_EQ(ostrevo_set_ssl_mitm_rules_path((dir / "ssl_mitm_rules.json").c_str()), OSTREVO_OK);
    ASSERT_EQ(ostrevo_init(9090), OSTREVO_OK);
    ASSERT_EQ(ostrevo_start(), OSTREVO_OK);
    EXPECT_EQ(ostrevo_clear_traffic(), OSTREVO_OK);
    EXPECT_EQ(ostrevo_stop(), OSTREVO_OK);
    EXPECT_EQ(listsDelivered(2), (std::vector<std::string>{"[]", "[]"}));
    std::lock_guard lock(mutex);
    EXPECT_EQ(hits, 0);
}

} // namespace
