// The C functions as the application calls them; each test starts from a new process-wide engine.
#include "ostrevo_core.h"

#include "TestSupport.h"
#include "api/CApiText.h"
#include "api/ProcessEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

using namespace ostrevo::test;
using nlohmann::json;

namespace {

class CApi : public ::testing::Test {
protected:
    void SetUp() override {
        dir = makeTempDir("capi");
        ::setenv("OSTREVO_DATA_DIR", dir.c_str(), 1);
        const auto caFile = dir / "origin-ca.pem";
        std::ofstream(caFile) << TestPki::shared().caCertPem;
        ::setenv("OSTREVO_EXTRA_CA_FILE", caFile.c_str(), 1);
        ::setenv("OSTREVO_PORT", "0", 1);
        ostrevo::core::replaceProcessEngine();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    static std::string pull() {
        const auto list = filteredTraffic();
        EXPECT_TRUE(list.has_value()) << "no buffer came back";
        return list.value_or("");
    }

    void startProxy() {
        ASSERT_EQ(ostrevo_set_ssl_mitm_rules_path((dir / "ssl_mitm_rules.json").c_str()), OSTREVO_OK);
        ASSERT_EQ(ostrevo_init(9090), OSTREVO_OK);
        ASSERT_EQ(ostrevo_start(), OSTREVO_OK);
        EXPECT_EQ(take(ostrevo_get_start_error()), "<null>");
        ASSERT_NE(ostrevo_get_port(), 0);
    }

    std::filesystem::path dir;
};

TEST_F(CApi, BeforeInitTheAnswersAreEmptyButValid) {
    EXPECT_EQ(pull(), "[]");
    EXPECT_EQ(ostrevo_get_port(), 0);
    EXPECT_EQ(ostrevo_get_ca_cert(), nullptr);
    EXPECT_EQ(ostrevo_start(), OSTREVO_ERR_NOT_INITIALIZED);
    EXPECT_EQ(take(ostrevo_get_ssl_mitm_rules()), R"({"mode":"include_only","patterns":[]})");
    EXPECT_EQ(ostrevo_get_entry("e1"), nullptr);
    EXPECT_EQ(ostrevo_get_entry(nullptr), nullptr);
    ostrevo_free_string(nullptr);
    ostrevo_free_buffer(nullptr);
}

TEST_F(CApi, CapturedRequestIsPulledAndFetchedInFull) {
    startProxy();
    EXPECT_EQ(ostrevo_init(9090), OSTREVO_OK) << "a second init changes nothing";
    const auto ca = take(ostrevo_get_ca_cert());
    EXPECT_EQ(ca.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(dir / "ca-key.pem"));

    OriginServer origin;
    ProxyClient client(ostrevo_get_port());
    const auto result = client.request("POST", origin.base() + "/echo", "abc");
    ASSERT_TRUE(result.ok);
    const auto list =
        waitForSnapshot(pull, [](const json& l) { return l.size() == 1 && l[0].contains("duration_ms"); });
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(validateEntry(list[0]), "");
    const std::string id = list[0]["id"];
    const auto full = json::parse(take(ostrevo_get_entry(id.c_str())));
    EXPECT_EQ(full["request"]["body"], json::array({'a', 'b', 'c'}));
    EXPECT_EQ(full["response"]["body"], json::array({'a', 'b', 'c'}));
    const auto decoded = json::parse(take(ostrevo_decode_entry_body(id.c_str())));
    for (const char* key : {"label", "text", "is_json", "is_binary"})
        EXPECT_TRUE(decoded.contains(key)) << key;
    EXPECT_EQ(ostrevo_decode_entry_body("e424242"), nullptr);

    EXPECT_EQ(ostrevo_clear_traffic(), OSTREVO_OK);
    EXPECT_EQ(pull(), "[]");
    EXPECT_EQ(ostrevo_stop(), OSTREVO_OK);
    EXPECT_EQ(pull(), "[]") << "pulls work while stopped";
}

TEST_F(CApi, TrafficCallbackIsPushedFromAnEngineThread) {
    startProxy();
    static std::mutex mutex;
    static std::condition_variable cv;
    static std::string last;
    static std::thread::id callbackThread;
    ostrevo_set_traffic_callback([](const uint8_t* bytes, size_t length) {
        std::lock_guard lock(mutex);
        last.assign(reinterpret_cast<const char*>(bytes), length);
        callbackThread = std::this_thread::get_id();
        cv.notify_all();
    });
    OriginServer origin;
    ProxyClient client(ostrevo_get_port());
    ASSERT_TRUE(client.request("GET", origin.base() + "/hello").ok);
    std::unique_lock lock(mutex);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(30),
                            [] { return last.find("\"duration_ms\"") != std::string::npos; }));
    EXPECT_NE(callbackThread, std::this_thread::get_id());
    // The number a reader checks its list against is the last push's, once that push was handed over.
    lock.unlock();
    const auto lastSeq = [] {
        std::lock_guard held(mutex);
        return json::parse(last)["seq"].get<std::uint64_t>();
    };
    for (int i = 0; i < 3000 && ostrevo_get_last_push_number() != lastSeq(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ostrevo_get_last_push_number(), lastSeq());
    ostrevo_set_traffic_callback(nullptr);
}

// The push a filter change schedules comes without any traffic after it: a listener that does not read the
// list itself still gets the whole list under the new filter.
TEST_F(CApi, AFilterChangeAloneBringsTheWholeListToTheListener) {
    startProxy();
    static std::mutex mutex;
    static std::condition_variable cv;
    static std::vector<std::string> pushes;
    ostrevo_set_traffic_callback([](const uint8_t* bytes, size_t length) {
        std::lock_guard lock(mutex);
        pushes.emplace_back(reinterpret_cast<const char*>(bytes), length);
        cv.notify_all();
    });
    OriginServer origin;
    ProxyClient client(ostrevo_get_port());
    ASSERT_TRUE(client.request("GET", origin.base() + "/hello").ok);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [] {
        return !pushes.empty() && pushes.back().find("\"duration_ms\"") != std::string::npos;
    }));
    const std::size_t before = pushes.size();
    lock.unlock();

    ASSERT_EQ(ostrevo_set_filter_state(R"({"show_all":false,"filter_type":"all","pinned_patterns":[]})"),
              OSTREVO_OK);
    lock.lock();
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [before] {
        for (std::size_t i = before; i < pushes.size(); ++i) {
            const auto push = json::parse(pushes[i]);
            if (!push.contains("after") && push["entries"] == json::array())
                return true;
        }
        return false;
    })) << pushes.size() - before << " pushes after the change";
    lock.unlock();
    ostrevo_set_traffic_callback(nullptr);
}

TEST_F(CApi, StartErrorTellsWhyTheListenerFailed) {
    OriginServer occupier; // holds a port on 127.0.0.1
    ::setenv("OSTREVO_PORT", std::to_string(occupier.port()).c_str(), 1);
    ostrevo::core::replaceProcessEngine();
    ASSERT_EQ(ostrevo_init(9090), OSTREVO_OK);
    EXPECT_EQ(ostrevo_start(), OSTREVO_OK);
    EXPECT_EQ(take(ostrevo_get_start_error()),
              "Could not listen on port " + std::to_string(occupier.port()) + ": Address already in use");
    EXPECT_EQ(ostrevo_stop(), OSTREVO_OK);
}

TEST_F(CApi, InterceptionRulesRoundTripThroughTheFile) {
    const auto path = dir / "ssl_mitm_rules.json";
    ASSERT_EQ(ostrevo_set_ssl_mitm_rules_path(path.c_str()), OSTREVO_OK);
    EXPECT_EQ(
        ostrevo_set_ssl_mitm_rules(R"({"mode":"include_only","patterns":["*.example.test"],"extra":1})"),
        OSTREVO_OK);
    EXPECT_EQ(take(ostrevo_get_ssl_mitm_rules()), R"({"mode":"include_only","patterns":["*.example.test"]})");
    EXPECT_EQ(ostrevo_set_ssl_mitm_rules("not json"), OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(take(ostrevo_get_ssl_mitm_rules()), R"({"mode":"include_only","patterns":["*.example.test"]})");
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              R"({"mode":"include_only","patterns":["*.example.test"]})");
    EXPECT_EQ(ostrevo_set_ssl_mitm_rules_path(nullptr), OSTREVO_ERR_INVALID_ARGUMENT);
}

TEST_F(CApi, PinsAndFilterState) {
    const auto pin = json::parse(take(ostrevo_pin_pattern("api.test", "api.test", nullptr)));
    EXPECT_EQ(pin["name"], "api.test");
    EXPECT_EQ(pin["domain"], "api.test");
    EXPECT_EQ(ostrevo_pin_pattern("x", nullptr, nullptr), nullptr);
    EXPECT_EQ(ostrevo_unpin_pattern(pin["id"].get<std::string>().c_str()), OSTREVO_OK);
    EXPECT_EQ(ostrevo_unpin_pattern(nullptr), OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ostrevo_restore_pattern(pin.dump().c_str()), OSTREVO_OK);
    EXPECT_EQ(ostrevo_restore_pattern("{}"), OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ostrevo_set_filter_state(R"({"show_all":false,"filter_type":"all","pinned_patterns":[]})"),
              OSTREVO_OK);
    EXPECT_EQ(ostrevo_set_filter_state(nullptr), OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(pull(), "[]");
}

TEST_F(CApi, AuxiliaryServicesAnswerInTheirShapes) {
    const auto vpn = json::parse(take(ostrevo_check_vpn()));
    ASSERT_TRUE(vpn.contains("is_active"));
    if (!vpn["is_active"].get<bool>())
        EXPECT_EQ(vpn.size(), 1u);
    else
        for (const char* key : {"vpn_type", "interface", "warning"})
            EXPECT_TRUE(vpn[key].is_string());

    ostrevo_set_network_latency_ms(70000);
    EXPECT_EQ(ostrevo_get_network_latency_ms(), 60000u);
    ostrevo_set_packet_loss_percent(7);
    EXPECT_EQ(ostrevo_get_packet_loss_percent(), 7u);

    // Normalisation: shape and framing (the decoders themselves are tested with the codec).
    const std::string gz = gzipCompress("hello");
    json in = {{"status_code", 200},
               {"status_text", ""},
               {"version", ""},
               {"headers", {{"Content-Encoding", "gzip"}, {"Content-Length", "999"}, {"X-Keep", "1"}}},
               {"body", json::array()},
               {"timestamp", 42}};
    for (unsigned char c : gz)
        in["body"].push_back(c);
    const auto out = json::parse(take(ostrevo_normalize_http_response_json(in.dump().c_str())));
    EXPECT_EQ(out["status_text"], "OK");
    EXPECT_EQ(out["version"], "HTTP/1.1");
    EXPECT_EQ(out["timestamp"], 42);
    EXPECT_FALSE(out["headers"].contains("Content-Encoding"));
    EXPECT_EQ(out["headers"]["Content-Length"], "5");
    EXPECT_EQ(out["headers"]["X-Keep"], "1");
    EXPECT_EQ(out["body"], json::array({'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(ostrevo_normalize_http_response_json("{}"), nullptr);
    EXPECT_EQ(ostrevo_normalize_http_response_json(nullptr), nullptr);

    const uint8_t notGrpc[] = {1, 2, 3};
    EXPECT_EQ(ostrevo_decode_grpc("application/grpc", notGrpc, sizeof notGrpc), nullptr);
}

TEST_F(CApi, FunctionsOfLaterFeaturesAnswerAsNothingIsConfigured) {
    EXPECT_EQ(take(ostrevo_get_all_breakpoint_rules()), "[]");
    EXPECT_EQ(ostrevo_get_all_mappings(), nullptr) << "NULL until the app has given mappings";
    EXPECT_EQ(ostrevo_remove_mapping("nope"), OSTREVO_ERR_NOT_FOUND);
    EXPECT_EQ(ostrevo_clear_mappings(), OSTREVO_OK);
    EXPECT_EQ(take(ostrevo_get_all_mappings()), "[]");
    EXPECT_EQ(
        ostrevo_add_mapping(
            R"({"id":"M1","method":"GET","url":"https://a.test/x","path":"/x","host":"a.test","statusCode":200,"contentType":"","createdAt":12.5})"),
        OSTREVO_OK);
    EXPECT_EQ(
        ostrevo_add_mapping(
            R"({"id":"M2","matchMode":"fuzzy","method":"GET","url":"u","path":"/","host":"h","statusCode":200,"contentType":""})"),
        OSTREVO_ERR_INVALID_ARGUMENT);
    const auto mappings = json::parse(take(ostrevo_get_all_mappings()));
    ASSERT_EQ(mappings.size(), 1u);
    EXPECT_EQ(mappings[0]["match_mode"], "exact");
    EXPECT_EQ(mappings[0]["name"], "Untitled");
    EXPECT_EQ(mappings[0]["created_at"], 12.5);
    EXPECT_EQ(
        ostrevo_set_block_rules(
            R"([{"id":"1","name":"n","is_enabled":true,"url_pattern":"ads","action":{"type":"networkError"}}])"),
        OSTREVO_OK);
    EXPECT_EQ(ostrevo_set_block_rules(R"([{"id":"1","name":"n","is_enabled":true,"url_pattern":"ads"}])"),
              OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ostrevo_set_map_remote_rules("[]"), OSTREVO_OK);
    EXPECT_EQ(ostrevo_set_map_remote_rules("[{}]"), OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ostrevo_get_ws_frames("e1"), nullptr);
    EXPECT_EQ(take(ostrevo_execute_request("{}", 5)), R"({"error":"Request executor not initialized"})");
    EXPECT_EQ(ostrevo_abort_breakpoint("p1"), OSTREVO_ERR_NOT_FOUND);
    EXPECT_EQ(ostrevo_breakpoint_rule_matching_entry_id("e1"), nullptr);
}

} // namespace

namespace {

TEST_F(CApi, RequestExecutorAnswersWithoutTheProxyRunning) {
    ASSERT_EQ(ostrevo_init_request_executor(), OSTREVO_OK);
    OriginServer origin;
    const json request = {{"method", "POST"},
                          {"url", origin.base() + "/echo"},
                          {"path", "/echo"},
                          {"version", "HTTP/1.1"},
                          {"headers", {{"Content-Type", "text/plain"}}},
                          {"body", json::array({'h', 'i'})},
                          {"timestamp", 0}};
    const auto response = json::parse(take(ostrevo_execute_request(request.dump().c_str(), 10)));
    ASSERT_TRUE(response.contains("status_code")) << response.dump();
    EXPECT_EQ(response["status_code"], 200);
    EXPECT_EQ(response["body"], json::array({'h', 'i'}));
    EXPECT_EQ(pull(), "[]") << "the executor never goes through the proxy";

    const auto bad = json::parse(take(ostrevo_execute_request(R"({"method":"GET"})", 10)));
    ASSERT_TRUE(bad.contains("error"));
    EXPECT_EQ(bad.size(), 1u);
}

TEST_F(CApi, AFailedWriteIsHandedOverOnceWithTheFileAndTheReason) {
    EXPECT_EQ(take(ostrevo_take_write_error()), "<null>");
    // A folder where the file should go: the new file cannot be put in its place.
    const auto path = dir / "api_client_saved_requests.json";
    std::filesystem::create_directories(path / "in-the-way");
    EXPECT_EQ(ostrevo_postman_workspace_save("[]"), OSTREVO_ERR_IO);
    const json told = json::parse(take(ostrevo_take_write_error()), nullptr, false);
    ASSERT_TRUE(told.is_object());
    EXPECT_EQ(told.value("file", ""), path.string());
    EXPECT_EQ(told.value("reason", ""), std::strerror(EISDIR));
    EXPECT_EQ(take(ostrevo_take_write_error()), "<null>") << "taken once";
}

TEST_F(CApi, SavedRequestStoreKeepsTheTextVerbatim) {
    EXPECT_EQ(take(ostrevo_postman_workspace_load()), "[]");
    const std::string saved =
        R"([{"id":"A1","name":"Users","updatedAt":752000000.125,"headers":[],"extra":{"b":1,"a":2}}])";
    EXPECT_EQ(ostrevo_postman_workspace_save(saved.c_str()), OSTREVO_OK);
    EXPECT_EQ(take(ostrevo_postman_workspace_load()), saved);
    const auto path = dir / "api_client_saved_requests.json";
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    for (const char* bad : {"{}", "[1]", "not json"}) {
        EXPECT_EQ(ostrevo_postman_workspace_save(bad), OSTREVO_ERR_INVALID_ARGUMENT) << bad;
    }
    EXPECT_EQ(ostrevo_postman_workspace_save(nullptr), OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(take(ostrevo_postman_workspace_load()), saved) << "a refused save leaves the store untouched";

    // A damaged store is moved aside, never overwritten, and reads as a failure.
    std::ofstream(path, std::ios::trunc) << "[{broken";
    EXPECT_EQ(ostrevo_postman_workspace_load(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(path));
    bool keptAside = false;
    for (const auto& file : std::filesystem::directory_iterator(dir)) {
        keptAside |= file.path().filename().string().rfind("api_client_saved_requests.json.corrupt-", 0) == 0;
    }
    EXPECT_TRUE(keptAside);
    EXPECT_EQ(take(ostrevo_postman_workspace_load()), "[]");
}

} // namespace
