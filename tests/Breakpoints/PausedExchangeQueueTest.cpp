#include "TrafficListTestSupport.h"

#include "Breakpoints/BreakpointBridge.h"
#include "Breakpoints/BreakpointsServices.h"
#include "Breakpoints/PausedExchangeQueue.h"

#include <QElapsedTimer>

namespace {

// The queue as the traffic list runs it: the list selects each paused exchange.
using PausedExchangeQueueTest = TrafficListFixture;

BreakpointState paused(const QString& id, const QString& entryId) {
    BreakpointState state;
    state.id = id;
    state.entryId = entryId;
    return state;
}

// As the core's pause reaches the application: through the bridge.
void postPause(BreakpointBridge& bridge, const BreakpointState& state) {
    bridge.announcePause(state);
}

} // namespace

TEST_F(PausedExchangeQueueTest, PausedExchangesOpenOneAtATimeInOrderWithAHandOffPause) {
    setStoreEntries({makeEntry("x1", 1), makeEntry("x2", 2), makeEntry("x3", 3)});
    TrafficListViewModel& vm = makeModel();
    BreakpointBridge& bridge = services.app.breakpoints().bridge();

    postPause(bridge, paused("b1", "x1"));
    ASSERT_TRUE(vm.activeBreakpointToShow());
    EXPECT_EQ(vm.activeBreakpointToShow()->id, QStringLiteral("b1"));
    EXPECT_EQ(vm.selectedEntry()->id, QStringLiteral("x1"));

    postPause(bridge, paused("b2", "x2"));
    EXPECT_EQ(vm.activeBreakpointToShow()->id, QStringLiteral("b1"));
    ASSERT_EQ(vm.pausedExchanges().queue().size(), 1);
    EXPECT_EQ(vm.selectedEntry()->id, QStringLiteral("x2"));

    QElapsedTimer handOff;
    handOff.start();
    vm.dismissActiveBreakpoint();
    EXPECT_FALSE(vm.activeBreakpointToShow());
    EXPECT_TRUE(vm.pausedExchanges().isTransitioning());
    postPause(bridge, paused("b3", "x3")); // arrives during the hand-off: queued behind b2
    EXPECT_FALSE(vm.activeBreakpointToShow());

    ASSERT_TRUE(waitUntil([&] { return vm.activeBreakpointToShow().has_value(); }));
    EXPECT_GE(handOff.elapsed(), 340);
    EXPECT_EQ(vm.activeBreakpointToShow()->id, QStringLiteral("b2"));
    EXPECT_FALSE(vm.pausedExchanges().isTransitioning());

    vm.dismissActiveBreakpoint();
    ASSERT_TRUE(waitUntil([&] { return vm.activeBreakpointToShow().has_value(); }));
    EXPECT_EQ(vm.activeBreakpointToShow()->id, QStringLiteral("b3"));

    // Closing with an empty queue goes idle; the next pause shows at once.
    vm.dismissActiveBreakpoint();
    EXPECT_FALSE(vm.pausedExchanges().isTransitioning());
    postPause(bridge, paused("b4", "x1"));
    ASSERT_TRUE(vm.activeBreakpointToShow());
    EXPECT_EQ(vm.activeBreakpointToShow()->id, QStringLiteral("b4"));
}

TEST_F(PausedExchangeQueueTest, QueuedPauseResumedByTheCoreIsNeverOpened) {
    setStoreEntries({makeEntry("x1", 1), makeEntry("x2", 2), makeEntry("x3", 3)});
    TrafficListViewModel& vm = makeModel();
    BreakpointBridge& bridge = services.app.breakpoints().bridge();

    bridge.replaceActiveBreakpoints({paused("b1", "x1"), paused("b2", "x2"), paused("b3", "x3")});
    postPause(bridge, paused("b1", "x1"));
    postPause(bridge, paused("b2", "x2"));
    postPause(bridge, paused("b3", "x3"));
    EXPECT_EQ(vm.activeBreakpointToShow()->id, QStringLiteral("b1"));
    EXPECT_EQ(vm.selectedEntry()->id, QStringLiteral("x3"));

    // b3 resumes elsewhere; the selection moves to the newest exchange still paused.
    bridge.replaceActiveBreakpoints({paused("b1", "x1"), paused("b2", "x2")});
    EXPECT_EQ(vm.selectedEntry()->id, QStringLiteral("x2"));
    // b2 resumes too, and then a pause the core had already resumed is announced late.
    bridge.replaceActiveBreakpoints({paused("b1", "x1"), paused("b4", "x3")});
    bridge.replaceActiveBreakpoints({paused("b1", "x1")});
    postPause(bridge, paused("b4", "x3"));
    EXPECT_TRUE(vm.pausedExchanges().queue().isEmpty());

    vm.dismissActiveBreakpoint();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(vm.activeBreakpointToShow());
    EXPECT_FALSE(vm.pausedExchanges().isTransitioning());
}
