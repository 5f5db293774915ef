#include "FakeCore.h"
#include "TestSupport.h"

#include "ostrevo_core.h"

#include <QDir>
#include <QObject>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using json = nlohmann::json;

// Takes a core string, copies it and releases it the way the app must.
std::optional<std::string> take(char* text) {
    if (!text) {
        return std::nullopt;
    }
    std::string copy(text);
    ostrevo_free_string(text);
    return copy;
}

std::optional<std::string> takeBuffer(uint8_t* buffer) {
    if (!buffer) {
        return std::nullopt;
    }
    const uint32_t length = uint32_t(buffer[0]) | uint32_t(buffer[1]) << 8 | uint32_t(buffer[2]) << 16 |
                            uint32_t(buffer[3]) << 24;
    std::string copy(reinterpret_cast<const char*>(buffer + 4), length);
    ostrevo_free_buffer(buffer);
    return copy;
}

// What the registered C callbacks saw, and on which thread.
struct Delivery {
    std::string name;
    std::string payload;
    std::thread::id thread;
};

std::mutex deliveriesMutex;
std::vector<Delivery> deliveries;

void remember(const char* name, std::string payload) {
    std::lock_guard lock(deliveriesMutex);
    deliveries.push_back({name, std::move(payload), std::this_thread::get_id()});
}

void onTraffic(const uint8_t* bytes, size_t length) {
    remember("traffic", std::string(reinterpret_cast<const char*>(bytes), length));
}
void onRulesChanged(const char* json) {
    remember("rules", json);
}
void onActive(const char* json) {
    remember("active", json);
}
void onHit(const char* json) {
    remember("hit", json);
}

std::atomic<std::thread::id> hookThread;

char* upperCaseMethodHook(const char* requestJson) {
    hookThread = std::this_thread::get_id();
    json request = json::parse(requestJson);
    request["method"] = "PUT";
    return strdup(request.dump().c_str());
}

char* unchangedResponseHook(const char*, const char*) {
    hookThread = std::this_thread::get_id();
    return nullptr;
}

class FakeCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard lock(deliveriesMutex);
        deliveries.clear();
    }
    FakeCore& core = FakeCore::instance();
};

TEST_F(FakeCoreTest, DefaultsAreValidAndEmpty) {
    EXPECT_EQ(takeBuffer(ostrevo_get_filtered_traffic()), "[]");
    EXPECT_EQ(take(ostrevo_check_vpn()), R"({"is_active":false})");
    EXPECT_EQ(take(ostrevo_get_all_breakpoint_rules()), "[]");
    EXPECT_EQ(take(ostrevo_postman_workspace_load()), "[]");
    EXPECT_EQ(take(ostrevo_get_ssl_mitm_rules()), R"({"mode":"include_only","patterns":[]})");
    EXPECT_EQ(take(ostrevo_get_entry("e1")), std::nullopt);
    EXPECT_EQ(take(ostrevo_get_ca_cert()), std::nullopt);
    EXPECT_EQ(take(ostrevo_get_start_error()), std::nullopt);
    EXPECT_EQ(take(ostrevo_get_all_mappings()), std::nullopt);
    EXPECT_EQ(ostrevo_get_port(), 9090);
    EXPECT_EQ(ostrevo_get_network_latency_ms(), 0u);
    EXPECT_EQ(ostrevo_get_packet_loss_percent(), 0u);
    EXPECT_EQ(ostrevo_init(9090), OSTREVO_OK);
    EXPECT_EQ(ostrevo_start(), OSTREVO_OK);
    EXPECT_EQ(ostrevo_add_breakpoint_rule("{}"), OSTREVO_OK);
    EXPECT_EQ(ostrevo_set_upstream_proxy(nullptr), OSTREVO_OK);
    EXPECT_EQ(core.outstandingAllocations(), 0u);
}

TEST_F(FakeCoreTest, NullWhereAStringIsRequiredIsAnInvalidArgument) {
    EXPECT_EQ(ostrevo_add_mapping(nullptr), OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ostrevo_execute_breakpoint("p1", nullptr), OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ostrevo_set_ssl_mitm_rules_path(""), OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(take(ostrevo_pin_pattern(nullptr, "a.test", nullptr)), std::nullopt);
}

TEST_F(FakeCoreTest, PinPatternMakesAFreshPatternEachCall) {
    const json first = json::parse(*take(ostrevo_pin_pattern("api.test", "api.test", nullptr)));
    const json second = json::parse(*take(ostrevo_pin_pattern("Group", "api.test", "/v1")));
    EXPECT_NE(first["id"], second["id"]);
    EXPECT_EQ(first["id"].get<std::string>().size(), 36u);
    EXPECT_EQ(first["name"], "api.test");
    EXPECT_FALSE(first.contains("path_prefix"));
    EXPECT_EQ(second["path_prefix"], "/v1");
    EXPECT_TRUE(second["created_at"].is_number_unsigned());
}

TEST_F(FakeCoreTest, SslMitmRulesReadBackWhatWasAccepted) {
    EXPECT_EQ(ostrevo_set_ssl_mitm_rules(R"({"mode":"all_except_patterns","patterns":[" B.test","a.test"]})"),
              OSTREVO_OK);
    EXPECT_EQ(ostrevo_set_ssl_mitm_rules(R"({"mode":"sometimes","patterns":[]})"),
              OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(take(ostrevo_get_ssl_mitm_rules()),
              R"({"mode":"all_except_patterns","patterns":[" B.test","a.test"]})");

    core.queueStatus("ostrevo_set_ssl_mitm_rules", OSTREVO_ERR_INTERNAL);
    EXPECT_EQ(ostrevo_set_ssl_mitm_rules(R"({"mode":"include_only","patterns":[]})"), OSTREVO_ERR_INTERNAL);
    EXPECT_EQ(take(ostrevo_get_ssl_mitm_rules()),
              R"({"mode":"all_except_patterns","patterns":[" B.test","a.test"]})");
}

TEST_F(FakeCoreTest, RepliesFollowQueueThenHandlerThenSetReplyThenDefault) {
    const char* f = "ostrevo_get_entry";
    EXPECT_EQ(take(ostrevo_get_entry("e1")), std::nullopt);

    core.setReply(f, R"({"id":"set"})");
    core.setHandler(f, [](const FakeCore::Args& args) { return R"({"id":")" + *args[0] + R"("})"; });
    core.queueReply(f, R"({"id":"queued"})");
    core.queueReply(f, std::nullopt);

    EXPECT_EQ(take(ostrevo_get_entry("e7")), R"({"id":"queued"})");
    EXPECT_EQ(take(ostrevo_get_entry("e7")), std::nullopt);
    EXPECT_EQ(take(ostrevo_get_entry("e7")), R"({"id":"e7"})");
    core.setHandler(f, nullptr);
    EXPECT_EQ(take(ostrevo_get_entry("e7")), R"({"id":"set"})");

    core.reset();
    EXPECT_EQ(take(ostrevo_get_entry("e7")), std::nullopt);
}

TEST_F(FakeCoreTest, StatusesFollowQueueThenSetThenDefault) {
    core.setStatus("ostrevo_start", OSTREVO_ERR_NOT_INITIALIZED);
    core.queueStatus("ostrevo_start", OSTREVO_ERR_IO);
    EXPECT_EQ(ostrevo_start(), OSTREVO_ERR_IO);
    EXPECT_EQ(ostrevo_start(), OSTREVO_ERR_NOT_INITIALIZED);
    EXPECT_EQ(ostrevo_stop(), OSTREVO_OK);
}

TEST_F(FakeCoreTest, ScriptingAFunctionThatCannotAnswerThatWayThrows) {
    EXPECT_THROW(core.queueReply("ostrevo_get_entri", "{}"), std::invalid_argument);
    EXPECT_THROW(core.setReply("ostrevo_start", "{}"), std::invalid_argument);
    EXPECT_THROW(core.setStatus("ostrevo_get_entry", 0), std::invalid_argument);
    EXPECT_THROW(core.setNumber("ostrevo_set_network_latency_ms", 1), std::invalid_argument);
}

TEST_F(FakeCoreTest, TrafficBufferCarriesLittleEndianLengthPrefix) {
    const std::string payload(300, 'x'); // length needs two bytes
    core.setReply("ostrevo_get_filtered_traffic", payload);
    uint8_t* buffer = ostrevo_get_filtered_traffic();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[0], 300 & 0xff);
    EXPECT_EQ(buffer[1], 300 >> 8);
    EXPECT_EQ(buffer[2], 0);
    EXPECT_EQ(buffer[3], 0);
    EXPECT_EQ(std::memcmp(buffer + 4, payload.data(), payload.size()), 0);
    ostrevo_free_buffer(buffer);

    core.setReply("ostrevo_get_filtered_traffic", std::nullopt);
    EXPECT_EQ(ostrevo_get_filtered_traffic(), nullptr);
}

// The rows form is made from the scripted array: each entry's row text (its bytes as they stand there when it
// has no header a row never reads) behind its number and the key of its whole text; a held key's text is left
// out.
TEST_F(FakeCoreTest, TheRowsFormCarriesEachScriptedEntryWithItsNumber) {
    const auto key = [](const std::string& text) {
        return ostrevo_row_key(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    };
    // rowText: the text written, when the row text differs from the entry's (headers a row never reads).
    const auto record = [&](uint64_t number, const std::string& text, bool held = false,
                            const std::string& rowText = {}) {
        std::string out;
        const std::string written = held ? std::string() : rowText.empty() ? text : rowText;
        const uint64_t fields[] = {number, key(text), written.size()};
        const int widths[] = {8, 8, 4};
        for (int f = 0; f < 3; ++f) {
            for (int i = 0; i < widths[f]; ++i) {
                out.push_back(static_cast<char>((fields[f] >> (8 * i)) & 0xff));
            }
        }
        return out + written;
    };
    const std::string withHeaders =
        R"({"id":"e14","request":{"headers":{"Cookie":"a","Accept":"b"}},"response":{"headers":{"Date":"c","Content-Type":"d"}}})";
    const std::string first = R"({"id":"e12","x":"a,]}"})";
    const std::vector<uint64_t> none;
    const struct {
        const char* name;
        std::string list;
        std::vector<uint64_t> held;
        std::string rows;
    } cases[] = {
        {"empty", " [ ] ", none, ""},
        {"entries", R"([{"id":"e12","x":"a,]}"} , {"id":"other"},{"id":"e0"}])", none,
         record(12, first) + record(0, R"({"id":"other"})") + record(0, R"({"id":"e0"})")},
        {"held",
         R"([{"id":"e12","x":"a,]}"},{"id":"e13"}])",
         {key(first)},
         record(12, first, true) + record(13, R"({"id":"e13"})")},
        {"headersARowNeverReads", "[" + withHeaders + "]", none,
         record(
             14, withHeaders, false,
             R"({"id":"e14","request":{"headers":{"Accept":"b"}},"response":{"headers":{"Content-Type":"d"}}})")},
        {"notAnArray", "{}", none, std::string(16, '\0') + std::string(4, '\xff')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core.setReply("ostrevo_get_filtered_traffic", c.list);
        EXPECT_EQ(takeBuffer(ostrevo_get_filtered_traffic_rows(c.held.data(), c.held.size())),
                  c.rows);
    }
}

TEST_F(FakeCoreTest, NumbersComeFromSetNumberAndFromTheSetters) {
    core.setNumber("ostrevo_get_port", 18080);
    EXPECT_EQ(ostrevo_get_port(), 18080);

    ostrevo_set_network_latency_ms(250);
    ostrevo_set_packet_loss_percent(30);
    EXPECT_EQ(ostrevo_get_network_latency_ms(), 250u);
    EXPECT_EQ(ostrevo_get_packet_loss_percent(), 30u);

    ostrevo_set_network_latency_ms(90000);
    ostrevo_set_packet_loss_percent(150);
    EXPECT_EQ(ostrevo_get_network_latency_ms(), 60000u);
    EXPECT_EQ(ostrevo_get_packet_loss_percent(), 100u);

    core.setNumber("ostrevo_get_network_latency_ms", 99999); // out of range, as a faulty engine might say
    EXPECT_EQ(ostrevo_get_network_latency_ms(), 99999u);
}

TEST_F(FakeCoreTest, CallsAreRecordedWithCopiesOfTheirArguments) {
    std::string id = "e42";
    take(ostrevo_pin_pattern("Shop", "shop.test", nullptr));
    take(ostrevo_get_entry(id.c_str()));
    id = "changed";
    ostrevo_set_network_latency_ms(120);
    const uint8_t body[] = {0, 0, 0, 0, 1, 0x08};
    take(ostrevo_decode_grpc("application/grpc", body, sizeof body));

    const auto pins = core.callsTo("ostrevo_pin_pattern");
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0].args, (FakeCore::Args{"Shop", "shop.test", std::nullopt}));
    ASSERT_EQ(core.callCount("ostrevo_get_entry"), 1u);
    EXPECT_EQ(core.callsTo("ostrevo_get_entry")[0].args, FakeCore::Args{"e42"});
    EXPECT_EQ(core.callsTo("ostrevo_set_network_latency_ms")[0].args, FakeCore::Args{"120"});
    const auto grpc = core.callsTo("ostrevo_decode_grpc");
    ASSERT_EQ(grpc.size(), 1u);
    EXPECT_EQ(grpc[0].args[1], std::string(reinterpret_cast<const char*>(body), sizeof body));
    EXPECT_EQ(grpc[0].args[2], "6");

    std::vector<std::string> order;
    for (const auto& call : core.calls()) {
        if (call.function != "ostrevo_free_string") {
            order.push_back(call.function);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"ostrevo_pin_pattern", "ostrevo_get_entry",
                                               "ostrevo_set_network_latency_ms", "ostrevo_decode_grpc"}));
}

TEST_F(FakeCoreTest, ConcurrentCallsAreAllRecorded) {
    constexpr int threads = 8;
    constexpr int perThread = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([] {
            for (int i = 0; i < perThread; ++i) {
                take(ostrevo_check_vpn());
                ostrevo_clear_traffic();
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    EXPECT_EQ(core.callCount("ostrevo_check_vpn"), size_t(threads * perThread));
    EXPECT_EQ(core.callCount("ostrevo_clear_traffic"), size_t(threads * perThread));
    EXPECT_EQ(core.outstandingAllocations(), 0u);
    EXPECT_TRUE(core.releaseErrors().empty());
}

TEST_F(FakeCoreTest, OutstandingAllocationsCountWhatIsNotYetReleased) {
    char* vpn = ostrevo_check_vpn();
    uint8_t* traffic = ostrevo_get_filtered_traffic();
    char* none = ostrevo_get_entry("e1");
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(core.outstandingAllocations(), 2u);

    ostrevo_free_string(none); // NULL is a harmless no-op
    ostrevo_free_string(vpn);
    EXPECT_EQ(core.outstandingAllocations(), 1u);
    ostrevo_free_buffer(traffic);
    EXPECT_EQ(core.outstandingAllocations(), 0u);
    EXPECT_TRUE(core.releaseErrors().empty());
}

TEST_F(FakeCoreTest, MisusedReleasesAreReported) {
    char* vpn = ostrevo_check_vpn();
    ostrevo_free_string(vpn);
    ostrevo_free_string(vpn);

    char notFromTheCore[] = "mine";
    ostrevo_free_string(notFromTheCore);

    uint8_t* traffic = ostrevo_get_filtered_traffic();
    ostrevo_free_string(reinterpret_cast<char*>(traffic));

    const auto errors = core.takeReleaseErrors();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("double release"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("ostrevo_check_vpn"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("unknown pointer"), std::string::npos) << errors[1];
    EXPECT_NE(errors[2].find("wrong function"), std::string::npos) << errors[2];
    EXPECT_EQ(core.outstandingAllocations(), 0u);
    EXPECT_TRUE(core.releaseErrors().empty());
}

TEST_F(FakeCoreTest, ReleaseAfterResetOfAnEarlierAllocationIsNoError) {
    char* vpn = ostrevo_check_vpn();
    core.reset();
    EXPECT_EQ(core.outstandingAllocations(), 0u);
    ostrevo_free_string(vpn);
    EXPECT_TRUE(core.releaseErrors().empty());
}

TEST_F(FakeCoreTest, CallbacksArriveFromAnotherThread) {
    EXPECT_FALSE(core.fireTraffic("[]"));
    EXPECT_FALSE(core.fireRulesChanged("[]"));

    ostrevo_set_traffic_callback(onTraffic);
    ostrevo_set_rules_changed_callback(onRulesChanged);
    ostrevo_set_active_breakpoints_changed_callback(onActive);
    ostrevo_set_breakpoint_callback(onHit);
    EXPECT_TRUE(core.hasTrafficCallback());

    EXPECT_TRUE(core.fireTraffic(R"([{"id":"e1"}])"));
    EXPECT_TRUE(core.fireRulesChanged(R"([{"id":"r1"}])"));
    EXPECT_TRUE(core.fireActiveBreakpoints(R"([{"id":"p1"}])"));
    EXPECT_TRUE(core.fireBreakpointHit(R"({"id":"p1"})"));

    std::lock_guard lock(deliveriesMutex);
    ASSERT_EQ(deliveries.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> expected = {{"traffic", R"([{"id":"e1"}])"},
                                                                       {"rules", R"([{"id":"r1"}])"},
                                                                       {"active", R"([{"id":"p1"}])"},
                                                                       {"hit", R"({"id":"p1"})"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(deliveries[i].name, expected[i].first);
        EXPECT_EQ(deliveries[i].payload, expected[i].second); // traffic length counts no NUL
        EXPECT_NE(deliveries[i].thread, std::this_thread::get_id());
    }
}

TEST_F(FakeCoreTest, RegisteringNullRemovesACallback) {
    ostrevo_set_traffic_callback(onTraffic);
    ostrevo_set_traffic_callback(nullptr);
    EXPECT_FALSE(core.hasTrafficCallback());
    EXPECT_FALSE(core.fireTraffic("[]"));
    const auto registrations = core.callsTo("ostrevo_set_traffic_callback");
    ASSERT_EQ(registrations.size(), 2u);
    EXPECT_TRUE(registrations[0].args[0].has_value());
    EXPECT_FALSE(registrations[1].args[0].has_value());
}

TEST_F(FakeCoreTest, ScriptHooksRunOnAnotherThreadAndTheirResultIsTaken) {
    EXPECT_EQ(core.callRequestHook("{}"), std::nullopt);

    ostrevo_set_script_request_hook(upperCaseMethodHook);
    ostrevo_set_script_response_hook(unchangedResponseHook);
    const auto changed =
        core.callRequestHook(R"({"url":"http://a.test/","method":"GET","headers":{},"body":""})");
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(json::parse(*changed)["method"], "PUT");
    EXPECT_NE(hookThread.load(), std::this_thread::get_id());

    EXPECT_EQ(core.callResponseHook("{}", R"({"statusCode":200,"headers":{},"body":""})"), std::nullopt);
    EXPECT_NE(hookThread.load(), std::this_thread::get_id());
}

TEST_F(FakeCoreTest, WaitUntilSeesWorkPostedFromAnotherThread) {
    QObject receiver;
    bool delivered = false;
    std::thread([&] {
        QMetaObject::invokeMethod(
            &receiver, [&] { delivered = true; }, Qt::QueuedConnection);
    }).join();
    EXPECT_FALSE(delivered);
    EXPECT_TRUE(waitUntil([&] { return delivered; }));
}

TEST(TestProcess, DataFolderIsAFreshTemporaryOne) {
    const QString dir = testDataDir();
    ASSERT_FALSE(dir.isEmpty());
    EXPECT_TRUE(QDir(dir).exists());
    EXPECT_TRUE(dir.startsWith(QDir::tempPath()));
}

} // namespace
