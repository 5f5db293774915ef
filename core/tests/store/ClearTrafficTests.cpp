// Clearing the traffic: what the app is shown afterwards, and the connection that carries on.
#include "EngineTestFixture.h"
#include "PushReader.h"

#include <condition_variable>
#include <mutex>

using namespace ostrevo::test;
using nlohmann::json;

namespace {

struct Pushed {
    static inline std::mutex mutex;
    static inline std::condition_variable cv;
    static inline json list = json::array();
    static inline std::uint64_t seq = 0;
    static void callback(const std::uint8_t* bytes, std::size_t length) {
        std::lock_guard lock(mutex);
        applyPush(list, seq, std::string_view(reinterpret_cast<const char*>(bytes), length));
        cv.notify_all();
    }
    // Waits (30 s at most) for the pushed list to satisfy pred; returns the list as pushed then.
    static json waitFor(const std::function<bool(const json&)>& pred) {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return pred(list); });
        return list;
    }
};

bool allComplete(const json& list, std::size_t n) {
    if (list.size() != n)
        return false;
    for (const auto& e : list)
        if (!e.contains("duration_ms") || !e.contains("app_name"))
            return false;
    return true;
}

TEST_F(EngineTest, ClearDropsEntriesWithTheirBodiesAndTheConnectionCarriesOn) {
    engine->setTrafficCallback(&Pushed::callback);
    OriginServer origin;
    ProxyClient client(engine->port());
    const std::string body = deterministicBytes(200000);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(client.request("POST", origin.base() + "/echo?n=" + std::to_string(i), body).ok);
    const auto before = Pushed::waitFor([](const json& l) { return allComplete(l, 4); });
    ASSERT_EQ(before.size(), 4u) << before.dump();

    EXPECT_EQ(engine->clearTraffic(), OSTREVO_OK);
    EXPECT_EQ(engine->filteredTraffic(), "[]");
    for (const auto& e : before) {
        const std::string id = e["id"];
        EXPECT_FALSE(engine->entryJson(id).has_value()) << id;
        EXPECT_FALSE(engine->decodeEntryBody(id).has_value()) << id;
    }
    EXPECT_EQ(Pushed::waitFor([](const json& l) { return l.empty(); }), json::array());

    // The same keep-alive connection goes on: its next exchange is the only entry, named at once.
    ASSERT_TRUE(client.request("GET", origin.base() + "/bytes/1000").ok);
    const auto after = Pushed::waitFor([](const json& l) { return allComplete(l, 1); });
    engine->setTrafficCallback(nullptr);
    ASSERT_EQ(after.size(), 1u) << after.dump();
    EXPECT_EQ(after[0]["request"]["url"], origin.base() + "/bytes/1000");
    EXPECT_EQ(after[0]["app_name"], "ostrevo_engine_tests");
    EXPECT_EQ(bodyOf(fullEntry(after[0])["response"]), deterministicBytes(1000));
}

} // namespace
