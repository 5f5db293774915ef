// Rule sets and breakpoint pauses through the C functions, with real clients paused in the engine; each test
// starts from a new process-wide engine.
#include "ostrevo_core.h"

#include "TestSupport.h"
#include "api/CApiText.h"
#include "api/ProcessEngine.h"
#include "pipeline/RawConnection.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

using namespace ostrevo::test;
using nlohmann::json;

namespace {

// What the engine told the app through its two breakpoint callbacks, in order.
struct Told {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lists;
    std::vector<std::string> hits;
};
// Never destroyed: the process-wide engine may still call back while the process exits.
Told& told = *new Told;

void onActive(const char* text) {
    std::lock_guard lock(told.mutex);
    told.lists.emplace_back(text);
    told.changed.notify_all();
}

void onHit(const char* text) {
    std::lock_guard lock(told.mutex);
    told.hits.emplace_back(text);
    told.changed.notify_all();
}

// Waits (30 s at most) until pred holds for what was told.
bool waitTold(const std::function<bool()>& pred) {
    std::unique_lock lock(told.mutex);
    return told.changed.wait_for(lock, std::chrono::seconds(30), pred);
}

json latestList() {
    std::lock_guard lock(told.mutex);
    return told.lists.empty() ? json() : json::parse(told.lists.back());
}

json waitForPauses(std::size_t count) {
    waitTold([&] { return !told.lists.empty() && json::parse(told.lists.back()).size() == count; });
    return latestList();
}

json breakOnRequest(const std::string& pattern) {
    return {{"id", "b-" + pattern},       {"name", pattern},
            {"is_enabled", true},         {"break_on_request", true},
            {"break_on_response", false}, {"conditions", {{"url_pattern", pattern}}}};
}

class CApiPauses : public ::testing::Test {
protected:
    void SetUp() override {
        dir = makeTempDir("capi-pauses");
        ::setenv("OSTREVO_DATA_DIR", dir.c_str(), 1);
        ::setenv("OSTREVO_PORT", "0", 1);
        ostrevo::core::replaceProcessEngine();
        {
            // What the engine before this one told belongs to another test.
            std::lock_guard lock(told.mutex);
            told.lists.clear();
            told.hits.clear();
        }
        ASSERT_EQ(ostrevo_set_ssl_mitm_rules_path((dir / "ssl_mitm_rules.json").c_str()), OSTREVO_OK);
        ASSERT_EQ(ostrevo_set_breakpoint_rules_path((dir / "breakpoint_rules.json").c_str()), OSTREVO_OK);
        ASSERT_EQ(ostrevo_init(9090), OSTREVO_OK);
        ASSERT_EQ(ostrevo_start(), OSTREVO_OK);
        port = static_cast<std::uint16_t>(ostrevo_get_port());
    }
    void TearDown() override {
        ostrevo_stop();
        std::filesystem::remove_all(dir);
    }

    std::string get(const std::string& path) const {
        const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
        return "GET http://" + authority + path + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
    }

    std::filesystem::path dir;
    std::uint16_t port = 0;
    OriginServer origin;
};

// For each rule kind: a set that acts on /hello, then an array whose second element is bad. The refusal
// must leave the first set acting, on the wire.
struct RefusalCase {
    const char* name;
    int32_t (*set)(const char*);
    std::string acting;
    std::string refused;
    std::function<void(const HttpResult&)> stillActing;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class WholeArrayRefusal : public CApiPauses, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(WholeArrayRefusal, PreviousSetKeepsActing) {
    const auto& c = GetParam();
    ASSERT_EQ(c.set(c.acting.c_str()), OSTREVO_OK);
    ProxyClient client(port);
    c.stillActing(client.request("GET", origin.base() + "/hello"));
    EXPECT_EQ(c.set(c.refused.c_str()), OSTREVO_ERR_INVALID_ARGUMENT);
    ProxyClient again(port);
    c.stillActing(again.request("GET", origin.base() + "/hello"));
}

// Rules that are valid but would change nothing visible for /hello, beside one bad element.
const std::string kBlockOther =
    R"({"id":"o","name":"o","is_enabled":true,"url_pattern":"/other","action":{"type":"networkError"}})";
const std::string kRewriteOther =
    R"({"id":"o","name":"o","isEnabled":true,"urlPattern":"/other","request":{"addHeaders":[],)"
    R"("replaceHeaders":[],"removeHeaders":[]},"response":{"addHeaders":[],"replaceHeaders":[],"removeHeaders":[]}})";

INSTANTIATE_TEST_SUITE_P(
    CApiRuleKinds, WholeArrayRefusal,
    ::testing::Values(
        RefusalCase{"block", ostrevo_set_block_rules,
                    R"([{"id":"B","name":"n","is_enabled":true,"url_pattern":"/hello",)"
                    R"("action":{"type":"statusCode","code":451}}])",
                    "[" + kBlockOther + R"(,{"id":"B","name":"n","is_enabled":true,"url_pattern":"/hello"}])",
                    [](const HttpResult& r) {
                        ASSERT_TRUE(r.ok) << r.error;
                        EXPECT_EQ(r.status, 451);
                    }},
        RefusalCase{
            "blockBadActionType", ostrevo_set_block_rules,
            R"([{"id":"B","name":"n","is_enabled":true,"url_pattern":"/hello",)"
            R"("action":{"type":"statusCode","code":451}}])",
            "[" + kBlockOther +
                R"(,{"id":"B","name":"n","is_enabled":true,"url_pattern":"/x","action":{"type":"drop"}}])",
            [](const HttpResult& r) {
                ASSERT_TRUE(r.ok) << r.error;
                EXPECT_EQ(r.status, 451);
            }},
        RefusalCase{
            "rewrite", ostrevo_set_rewrite_rules,
            R"([{"id":"W","name":"n","isEnabled":true,"urlPattern":"/hello","request":{"addHeaders":[],)"
            R"("replaceHeaders":[],"removeHeaders":[]},"response":{"addHeaders":[{"name":"X-Rewritten",)"
            R"("value":"yes"}],"replaceHeaders":[],"removeHeaders":[]}}])",
            "[" + kRewriteOther + R"(,{"id":"W","name":"n","isEnabled":true,"urlPattern":"/hello"}])",
            [](const HttpResult& r) {
                ASSERT_TRUE(r.ok) << r.error;
                EXPECT_EQ(r.body, "hello world");
                EXPECT_EQ(r.headers.count("x-rewritten") ? r.headers.at("x-rewritten") : "", "yes");
            }},
        RefusalCase{
            "rewriteBadHeaderElement", ostrevo_set_rewrite_rules,
            R"([{"id":"W","name":"n","isEnabled":true,"urlPattern":"/hello","request":{"addHeaders":[],)"
            R"("replaceHeaders":[],"removeHeaders":[]},"response":{"addHeaders":[{"name":"X-Rewritten",)"
            R"("value":"yes"}],"replaceHeaders":[],"removeHeaders":[]}}])",
            "[" + kRewriteOther +
                R"(,{"id":"W","name":"n","isEnabled":true,"urlPattern":"/hello","request":{"addHeaders":)"
                R"([{"name":1}],"replaceHeaders":[],"removeHeaders":[]},"response":{"addHeaders":[],)"
                R"("replaceHeaders":[],"removeHeaders":[]}}])",
            [](const HttpResult& r) {
                ASSERT_TRUE(r.ok) << r.error;
                EXPECT_EQ(r.headers.count("x-rewritten") ? r.headers.at("x-rewritten") : "", "yes");
            }},
        RefusalCase{
            "mapRemote", ostrevo_set_map_remote_rules,
            // Retargets the origin to a port nobody listens on: the client gets the proxy's 502.
            R"([{"id":"M","enabled":true,"sourcePattern":"127.0.0.1","destinationScheme":"http",)"
            R"("destinationHost":"127.0.0.1","destinationPort":1}])",
            R"([{"id":"N","enabled":true,"sourcePattern":"other.test","destinationScheme":"http",)"
            R"("destinationHost":"127.0.0.1"},{"id":"M","enabled":true,"sourcePattern":"127.0.0.1"}])",
            [](const HttpResult& r) {
                ASSERT_TRUE(r.ok) << r.error;
                EXPECT_EQ(r.status, 502);
            }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CApiPauses, PauseMadeBeforeTheHitCallbackIsAnnouncedAtRegistration) {
    ostrevo_set_active_breakpoints_changed_callback(onActive);
    ASSERT_EQ(ostrevo_add_breakpoint_rule(breakOnRequest("/hello").dump().c_str()), OSTREVO_OK);
    RawConnection conn(port);
    ASSERT_TRUE(conn.send(get("/hello")));
    const auto list = waitForPauses(1);
    ASSERT_EQ(list.size(), 1u);
    {
        std::lock_guard lock(told.mutex);
        EXPECT_TRUE(told.hits.empty());
    }

    ostrevo_set_breakpoint_callback(onHit);
    ASSERT_TRUE(waitTold([] { return !told.hits.empty(); }));
    {
        std::lock_guard lock(told.mutex);
        ASSERT_EQ(told.hits.size(), 1u);
        const auto hit = json::parse(told.hits[0]);
        EXPECT_EQ(hit["id"], list[0]["id"]);
        EXPECT_EQ(hit["entry_id"], list[0]["entry_id"]);
    }
    // Registering again announces nothing twice.
    ostrevo_set_breakpoint_callback(onHit);
    ASSERT_EQ(ostrevo_execute_breakpoint(list[0]["id"].get<std::string>().c_str(),
                                         list[0]["original_request"].dump().c_str()),
              OSTREVO_OK);
    const auto response = conn.response();
    EXPECT_EQ(response.result_int(), 200);
    EXPECT_EQ(response.body(), "hello world");
    std::lock_guard lock(told.mutex);
    EXPECT_EQ(told.hits.size(), 1u);
}

TEST_F(CApiPauses, StopWithThreePausesSendsAnEmptyListAndClosesTheClients) {
    ostrevo_set_active_breakpoints_changed_callback(onActive);
    ostrevo_set_breakpoint_callback(onHit);
    ASSERT_EQ(ostrevo_add_breakpoint_rule(breakOnRequest("/hello").dump().c_str()), OSTREVO_OK);
    std::vector<std::unique_ptr<RawConnection>> conns;
    for (std::size_t i = 1; i <= 3; ++i) {
        conns.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(conns.back()->send(get("/hello")));
        ASSERT_EQ(waitForPauses(i).size(), i);
    }
    ASSERT_EQ(ostrevo_stop(), OSTREVO_OK);
    EXPECT_TRUE(waitTold([] { return json::parse(told.lists.back()) == json::array(); }));
    EXPECT_EQ(latestList(), json::array());
    for (auto& conn : conns)
        EXPECT_NE(conn->ending(), "open");
    EXPECT_TRUE(origin.requests().empty());
    // Nothing paused any more: the functions answer as for an unknown item.
    EXPECT_EQ(ostrevo_abort_breakpoint("p1"), OSTREVO_ERR_NOT_FOUND);
}

TEST_F(CApiPauses, AbortMarksTheEntryAndTheMarkSurvivesTheNextSnapshot) {
    ostrevo_set_active_breakpoints_changed_callback(onActive);
    ASSERT_EQ(ostrevo_add_breakpoint_rule(breakOnRequest("/hello").dump().c_str()), OSTREVO_OK);
    RawConnection conn(port);
    ASSERT_TRUE(conn.send(get("/hello")));
    const auto list = waitForPauses(1);
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(ostrevo_abort_breakpoint(list[0]["id"].get<std::string>().c_str()), OSTREVO_OK);
    EXPECT_EQ(conn.ending(), "closed");
    EXPECT_EQ(ostrevo_abort_breakpoint(list[0]["id"].get<std::string>().c_str()), OSTREVO_ERR_NOT_FOUND);

    const auto aborted = [&](const json& entries) {
        for (const auto& e : entries)
            if (e["id"] == list[0]["entry_id"])
                return e.contains("response") && e["response"]["status_code"] == 999 &&
                       e["response"]["status_text"] == "Breakpoint Cancelled" &&
                       e.value("breakpoint_user_abort", false) && e.contains("duration_ms");
        return false;
    };
    EXPECT_TRUE(aborted(waitForSnapshot(pull, aborted)));
    // Another exchange makes a new snapshot; the mark is still there.
    ProxyClient client(port);
    ASSERT_TRUE(client.request("GET", origin.base() + "/echo").ok);
    const auto later = waitForSnapshot(pull, [](const json& l) { return l.size() == 2; });
    ASSERT_EQ(later.size(), 2u);
    EXPECT_TRUE(aborted(later));
    for (const auto& e : later)
        EXPECT_EQ(validateEntry(e), "") << e.dump();
    EXPECT_TRUE(origin.requests().size() == 1 && origin.requests()[0].target == "/echo");
}

} // namespace
