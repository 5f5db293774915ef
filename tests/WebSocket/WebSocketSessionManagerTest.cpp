// The frame poller against FakeCore: first call at once, the pauses, restarts, and one release per reply.
#include "FakeCore.h"
#include "WebSocketTestSupport.h"

#include "WebSocket/WebSocketSessionManager.h"

#include <gtest/gtest.h>

namespace {

class Poller : public ::testing::Test {
protected:
    size_t calls() const { return FakeCore::instance().callCount("ostrevo_get_ws_frames"); }
    void reply(std::optional<std::string> text) {
        FakeCore::instance().queueReply("ostrevo_get_ws_frames", text);
    }

    StepPollScheduler scheduler;
    WebSocketSessionManager manager{scheduler};
};

} // namespace

TEST_F(Poller, PausesFollowTheRepliesAndEveryReplyIsReleasedOnce) {
    const std::string open = snapshotJson({{0, true, "text", "hi"}});
    const std::string closed = snapshotJson({{0, true, "text", "hi"}}, 1000, 2534);
    // NULL four times, an unreadable reply, then good ones: open, then closed.
    for (auto r :
         std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, std::nullopt, std::nullopt, open,
                                                 std::string(R"({"entry_id":1})"), open, closed, closed})
        reply(r);
    manager.startPolling(QStringLiteral("e1"));
    EXPECT_EQ(calls(), 1u); // at once
    EXPECT_TRUE(manager.isPolling());
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(scheduler.fireTimer());
    EXPECT_EQ(scheduler.delays, (std::vector<int>{500, 1000, 2000, 2000, 500, 500, 500, 3000, 3000}));
    EXPECT_EQ(calls(), 9u);
    ASSERT_TRUE(manager.session().has_value());
    EXPECT_EQ(manager.session()->closedAtMs, 2534u);
    EXPECT_EQ(FakeCore::instance().outstandingAllocations(), 0u);
    EXPECT_EQ(FakeCore::instance().callsTo("ostrevo_get_ws_frames").back().args.at(0), "e1");
}

TEST_F(Poller, AMissKeepsTheLastGoodSnapshotAndStartsOverOnlyForANewStart) {
    reply(snapshotJson({{0, true, "text", "first"}}));
    reply(std::string("not json"));
    int published = 0;
    QObject::connect(&manager, &WebSocketSessionManager::sessionChanged, [&] { ++published; });
    manager.startPolling(QStringLiteral("e1"));
    scheduler.fireTimer();
    ASSERT_TRUE(manager.session().has_value());
    EXPECT_EQ(manager.session()->frames.at(0).payloadText, QStringLiteral("first"));

    // The same entry while polling: nothing changes, no second loop.
    const size_t before = calls();
    manager.startPolling(QStringLiteral("e1"));
    EXPECT_EQ(calls(), before);
    EXPECT_TRUE(manager.session().has_value());
    EXPECT_EQ(scheduler.timers.size(), 1u);

    // Another entry: the snapshot goes at once, a call is made at once, and the old loop calls no more.
    manager.startPolling(QStringLiteral("e2"));
    EXPECT_FALSE(manager.session().has_value());
    EXPECT_EQ(calls(), before + 1);
    for (int i = 0; i < 4; ++i)
        scheduler.fireTimer();
    const auto all = FakeCore::instance().callsTo("ostrevo_get_ws_frames");
    for (size_t i = before; i < all.size(); ++i)
        EXPECT_EQ(all[i].args.at(0), "e2") << i;
    EXPECT_TRUE(manager.isPolling());
    EXPECT_GT(published, 0);

    // Stop keeps the snapshot; a start for the same entry afterwards starts over.
    manager.stopPolling();
    EXPECT_FALSE(manager.isPolling());
    const size_t stopped = calls();
    while (scheduler.fireTimer()) {
    }
    EXPECT_EQ(calls(), stopped);
    reply(snapshotJson({}));
    manager.startPolling(QStringLiteral("e2"));
    EXPECT_EQ(calls(), stopped + 1);
    EXPECT_TRUE(manager.isPolling());
    EXPECT_EQ(FakeCore::instance().outstandingAllocations(), 0u);
}

TEST_F(Poller, InvalidUtf8InAReplyReadsAsReplacementCharacters) {
    std::string text = snapshotJson({{0, true, "text", "a~b"}});
    text.replace(text.find('~'), 1, "\xff");
    reply(text);
    manager.startPolling(QStringLiteral("e1"));
    ASSERT_TRUE(manager.session().has_value());
    EXPECT_EQ(manager.session()->frames.at(0).payloadText, QString::fromUtf8("a\xef\xbf\xbd"
                                                                             "b"));
    EXPECT_EQ(FakeCore::instance().outstandingAllocations(), 0u);
}
