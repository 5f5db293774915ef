#include "Sidebar/PinManager.h"

#include "FakePlatform.h"
#include "Platform/UserDefaults.h"

#include "FakeCore.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <thread>

// A manager as the first touch of a new run would create it.
class PinManagerTestAccess {
public:
    static std::unique_ptr<PinManager> create() {
        return std::unique_ptr<PinManager>(new PinManager(testSettings()));
    }
};

namespace {

const QString storageKey = QString::fromLatin1(PinManager::patternsStorageKey);

nlohmann::json storedJson() {
    return nlohmann::json::parse(Platform::UserDefaults::standard().data(storageKey).toStdString(), nullptr,
                                 false);
}

// Lets every change already posted to the main queue run.
void runMainQueue() {
    bool ran = false;
    QMetaObject::invokeMethod(
        qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return ran; }));
}

class PinManagerTest : public ::testing::Test {
protected:
    void SetUp() override { Platform::UserDefaults::standard().clearAll(); }
    FakeCore& core = FakeCore::instance();
};

TEST_F(PinManagerTest, PinAppendsThePatternOnALaterTurnAndStoresIt) {
    auto manager = PinManagerTestAccess::create();
    QSignalSpy spy(manager.get(), &PinManager::pinnedPatternsChanged);
    core.queueReply(
        "ostrevo_pin_pattern",
        R"({"id":"P-1","name":"api.example.com","domain":"api.example.com","created_at":1700000000001})");

    TrafficEntry entry;
    entry.host = QStringLiteral("api.example.com");
    ASSERT_TRUE(manager->pin(QStringLiteral("api.example.com"), QStringLiteral("api.example.com")));
    // The core has the pattern already; the list shows it once the main queue has run.
    EXPECT_TRUE(manager->pinnedPatterns().isEmpty());
    EXPECT_TRUE(manager->patternsForDomain(entry).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !manager->pinnedPatterns().isEmpty(); }));

    const auto calls = core.callsTo("ostrevo_pin_pattern");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (FakeCore::Args{"api.example.com", "api.example.com", std::nullopt}));

    const PinnedPattern expected{QStringLiteral("P-1"), QStringLiteral("api.example.com"),
                                 QStringLiteral("api.example.com"), std::nullopt, 1700000000001ULL};
    EXPECT_EQ(manager->pinnedPatterns(), QList<PinnedPattern>{expected});
    EXPECT_EQ(manager->patternsForDomain(entry), QList<PinnedPattern>{expected});
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(storedJson(), nlohmann::json::parse(R"([{"id":"P-1","name":"api.example.com",
        "domain":"api.example.com","created_at":1700000000001}])"));
    EXPECT_EQ(core.outstandingAllocations(), 0u);
}

TEST_F(PinManagerTest, PathPrefixReachesTheCoreAndTheStoredList) {
    auto manager = PinManagerTestAccess::create();
    ASSERT_TRUE(manager->pin(QStringLiteral("Shop"), QStringLiteral("shop.example"), QStringLiteral("/v2")));
    ASSERT_TRUE(waitUntil([&] { return manager->pinnedPatterns().size() == 1; }));

    EXPECT_EQ(core.callsTo("ostrevo_pin_pattern")[0].args, (FakeCore::Args{"Shop", "shop.example", "/v2"}));
    EXPECT_EQ(manager->pinnedPatterns()[0].pathPrefix, QStringLiteral("/v2"));
    const auto stored = storedJson();
    ASSERT_TRUE(stored.is_array());
    EXPECT_EQ(stored[0]["path_prefix"], "/v2");
    EXPECT_EQ(stored[0]["domain"], "shop.example");
}

TEST_F(PinManagerTest, RefusedOrUnreadablePinChangesNothing) {
    auto manager = PinManagerTestAccess::create();
    const std::optional<std::string> replies[] = {
        std::nullopt,
        std::string("not json"),
        std::string(R"({"id":"X","name":"n","domain":"d"})"), // no created_at
        std::string(R"({"id":"X","name":"n","domain":"d","created_at":1.5})"),
        std::string(R"([{"id":"X","name":"n","domain":"d","created_at":1}])"),
    };
    for (const auto& reply : replies) {
        core.queueReply("ostrevo_pin_pattern", reply);
        EXPECT_FALSE(manager->pin(QStringLiteral("n"), QStringLiteral("d"))) << reply.value_or("NULL");
    }
    runMainQueue();
    EXPECT_TRUE(manager->pinnedPatterns().isEmpty());
    EXPECT_FALSE(Platform::UserDefaults::standard().contains(storageKey));
    EXPECT_EQ(core.outstandingAllocations(), 0u);
}

TEST_F(PinManagerTest, TextWithNulNeverReachesTheCoreCutShort) {
    auto manager = PinManagerTestAccess::create();
    EXPECT_FALSE(manager->pin(QStringLiteral("name"), QString::fromUtf8("evil.com\0.example.com", 21)));
    EXPECT_FALSE(manager->unpin(QString::fromUtf8("P\0Q", 3)));
    EXPECT_EQ(core.callCount("ostrevo_pin_pattern"), 0u);
    EXPECT_EQ(core.callCount("ostrevo_unpin_pattern"), 0u);
}

TEST_F(PinManagerTest, SameIdentifierTwiceKeepsOneEntryAndStoresNothingNew) {
    auto manager = PinManagerTestAccess::create();
    const std::string reply = R"({"id":"SAME","name":"a.example","domain":"a.example","created_at":7})";
    core.queueReply("ostrevo_pin_pattern", reply);
    ASSERT_TRUE(manager->pin(QStringLiteral("a.example"), QStringLiteral("a.example")));
    ASSERT_TRUE(waitUntil([&] { return manager->pinnedPatterns().size() == 1; }));
    Platform::UserDefaults::standard().remove(storageKey);

    core.queueReply("ostrevo_pin_pattern", reply);
    EXPECT_TRUE(manager->pin(QStringLiteral("a.example"), QStringLiteral("a.example")));
    runMainQueue();
    EXPECT_EQ(manager->pinnedPatterns().size(), 1);
    EXPECT_FALSE(Platform::UserDefaults::standard().contains(storageKey));
}

TEST_F(PinManagerTest, PinningAPinnedHostAgainAddsASecondPattern) {
    auto manager = PinManagerTestAccess::create();
    ASSERT_TRUE(manager->pin(QStringLiteral("a.example"), QStringLiteral("a.example")));
    ASSERT_TRUE(manager->pin(QStringLiteral("a.example"), QStringLiteral("a.example")));
    ASSERT_TRUE(waitUntil([&] { return manager->pinnedPatterns().size() == 2; }));
    EXPECT_NE(manager->pinnedPatterns()[0].id, manager->pinnedPatterns()[1].id);
}

TEST_F(PinManagerTest, UnpinRemovesOnlyWhenTheCoreAgrees) {
    auto manager = PinManagerTestAccess::create();
    for (const char* reply : {R"({"id":"A","name":"a","domain":"a.example","created_at":1})",
                              R"({"id":"B","name":"b","domain":"b.example","created_at":2})",
                              R"({"id":"C","name":"c","domain":"c.example","created_at":3})"}) {
        core.queueReply("ostrevo_pin_pattern", std::string(reply));
        ASSERT_TRUE(manager->pin(QStringLiteral("x"), QStringLiteral("x")));
    }
    ASSERT_TRUE(waitUntil([&] { return manager->pinnedPatterns().size() == 3; }));

    core.queueStatus("ostrevo_unpin_pattern", -4);
    EXPECT_FALSE(manager->unpin(QStringLiteral("B")));
    runMainQueue();
    EXPECT_EQ(manager->pinnedPatterns().size(), 3);

    EXPECT_TRUE(manager->unpin(QStringLiteral("B")));
    EXPECT_EQ(manager->pinnedPatterns().size(), 3); // not yet
    ASSERT_TRUE(waitUntil([&] { return manager->pinnedPatterns().size() == 2; }));
    EXPECT_EQ(manager->pinnedPatterns()[0].id, QStringLiteral("A"));
    EXPECT_EQ(manager->pinnedPatterns()[1].id, QStringLiteral("C"));

    const auto unpinCalls = core.callsTo("ostrevo_unpin_pattern");
    ASSERT_EQ(unpinCalls.size(), 2u);
    EXPECT_EQ(unpinCalls[1].args, FakeCore::Args{"B"});
    const auto stored = storedJson();
    ASSERT_TRUE(stored.is_array());
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]["id"], "A");
    EXPECT_EQ(stored[1]["id"], "C");

    // An identifier the list does not hold, accepted by the core: the list stays and is stored again.
    Platform::UserDefaults::standard().remove(storageKey);
    EXPECT_TRUE(manager->unpin(QStringLiteral("unknown")));
    runMainQueue();
    EXPECT_EQ(manager->pinnedPatterns().size(), 2);
    EXPECT_EQ(storedJson().size(), 2u);
}

TEST_F(PinManagerTest, PatternsForDomainMatchesTheWholeHostExactly) {
    auto manager = PinManagerTestAccess::create();
    for (const char* reply :
         {R"({"id":"1","name":"n","domain":"api.example.com","created_at":1})",
          R"({"id":"2","name":"n","domain":"other.example","created_at":2})",
          R"({"id":"3","name":"n","domain":"api.example.com","path_prefix":"/v1","created_at":3})"}) {
        core.queueReply("ostrevo_pin_pattern", std::string(reply));
        ASSERT_TRUE(manager->pin(QStringLiteral("n"), QStringLiteral("d")));
    }
    ASSERT_TRUE(waitUntil([&] { return manager->pinnedPatterns().size() == 3; }));

    const struct {
        const char* host;
        QStringList ids;
    } cases[] = {
        {"api.example.com", {QStringLiteral("1"), QStringLiteral("3")}},
        {"API.example.com", {}},
        {"api.example.com:443", {}},
        {" api.example.com", {}},
        {"v1.api.example.com", {}},
    };
    for (const auto& c : cases) {
        TrafficEntry entry;
        entry.host = QString::fromLatin1(c.host);
        QStringList ids;
        for (const PinnedPattern& p : manager->patternsForDomain(entry)) {
            ids.append(p.id);
        }
        EXPECT_EQ(ids, c.ids) << c.host;
    }
}

TEST_F(PinManagerTest, CreationRestoresTheStoredPatternsInTheCoreInOrder) {
    Platform::UserDefaults::standard().setValue(
        storageKey,
        QByteArray(R"([{"id":"K1","name":"one","domain":"one.example","path_prefix":null,"created_at":10},
                                   {"id":"K2","name":"two","domain":"two.example","path_prefix":"/p","created_at":20}])"));
    auto manager = PinManagerTestAccess::create();

    ASSERT_EQ(manager->pinnedPatterns().size(), 2);
    EXPECT_FALSE(manager->pinnedPatterns()[0].pathPrefix);
    EXPECT_EQ(manager->pinnedPatterns()[1].pathPrefix, QStringLiteral("/p"));

    const auto restores = core.callsTo("ostrevo_restore_pattern");
    ASSERT_EQ(restores.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(*restores[0].args[0]),
              nlohmann::json::parse(R"({"id":"K1","name":"one","domain":"one.example","created_at":10})"));
    EXPECT_EQ(nlohmann::json::parse(*restores[1].args[0]),
              nlohmann::json::parse(
                  R"({"id":"K2","name":"two","domain":"two.example","path_prefix":"/p","created_at":20})"));
}

TEST_F(PinManagerTest, UnreadableStoredListStartsEmptyAndRestoresNothing) {
    const QByteArray unreadable[] = {
        QByteArray("not json"),
        QByteArray(R"({"id":"K1","name":"one","domain":"one.example","created_at":10})"),
        QByteArray(R"([{"id":"K1","name":"one","domain":"one.example","created_at":10},
                      {"id":"K2","name":"two","domain":"two.example"}])"),
    };
    for (const QByteArray& stored : unreadable) {
        core.reset();
        Platform::UserDefaults::standard().setValue(storageKey, stored);
        auto manager = PinManagerTestAccess::create();
        EXPECT_TRUE(manager->pinnedPatterns().isEmpty()) << stored.toStdString();
        EXPECT_EQ(core.callCount("ostrevo_restore_pattern"), 0u) << stored.toStdString();
        // The stored value stays until the next save replaces it.
        EXPECT_EQ(Platform::UserDefaults::standard().data(storageKey), stored);
    }
}

TEST_F(PinManagerTest, PinnedListSurvivesARestart) {
    {
        auto first = PinManagerTestAccess::create();
        ASSERT_TRUE(first->pin(QStringLiteral("a"), QStringLiteral("a.example")));
        ASSERT_TRUE(first->pin(QStringLiteral("b"), QStringLiteral("b.example"), QStringLiteral("/x")));
        ASSERT_TRUE(waitUntil([&] { return first->pinnedPatterns().size() == 2; }));
    }
    core.reset();
    auto second = PinManagerTestAccess::create();
    ASSERT_EQ(second->pinnedPatterns().size(), 2);
    EXPECT_EQ(second->pinnedPatterns()[0].domain, QStringLiteral("a.example"));
    EXPECT_EQ(second->pinnedPatterns()[1].pathPrefix, QStringLiteral("/x"));
    EXPECT_EQ(core.callCount("ostrevo_restore_pattern"), 2u);
}

TEST_F(PinManagerTest, PinFromAnotherThreadChangesTheListOnTheMainThread) {
    auto manager = PinManagerTestAccess::create();
    QThread* changedOn = nullptr;
    QObject::connect(
        manager.get(), &PinManager::pinnedPatternsChanged, manager.get(),
        [&changedOn] { changedOn = QThread::currentThread(); }, Qt::DirectConnection);
    bool result = false;
    std::thread worker([&] { result = manager->pin(QStringLiteral("w"), QStringLiteral("worker.example")); });
    worker.join();
    EXPECT_TRUE(result);
    ASSERT_TRUE(waitUntil([&] { return manager->pinnedPatterns().size() == 1; }));
    EXPECT_EQ(changedOn, qApp->thread());
}

TEST(PinnedPatternTest, JsonReadingAndWriting) {
    const auto withNull = PinnedPattern::fromJsonText(
        R"({"id":"I","name":"N","domain":"D","path_prefix":null,"created_at":3})");
    ASSERT_TRUE(withNull);
    EXPECT_FALSE(withNull->pathPrefix);
    EXPECT_EQ(withNull->toJson().dump(), R"({"id":"I","name":"N","domain":"D","created_at":3})");

    for (const char* bad : {R"({"id":"I","name":"N","domain":"D","created_at":-1})",
                            R"({"id":"I","name":"N","domain":"D","created_at":"3"})",
                            R"({"id":"I","name":"N","domain":"D","path_prefix":5,"created_at":3})",
                            R"({"id":1,"name":"N","domain":"D","created_at":3})",
                            R"({"name":"N","domain":"D","created_at":3})"}) {
        EXPECT_FALSE(PinnedPattern::fromJsonText(QByteArray(bad))) << bad;
    }

    PinnedPattern a{QStringLiteral("I"), QStringLiteral("N"), QStringLiteral("D"), std::nullopt, 1};
    PinnedPattern b = a;
    b.createdAt = 2;
    EXPECT_NE(a, b);
}

} // namespace
