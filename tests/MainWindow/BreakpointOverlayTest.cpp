#include "MainWindowViewsTest.h"

#include "Breakpoints/BreakpointsServices.h"
#include "Breakpoints/Views/BreakpointInWindowOverlay.h"
#include "Breakpoints/Views/BreakpointView.h"
#include "Inspector/Views/TrafficDetailViewInline.h"
#include "TrafficList/Table/TrafficListTableView.h"
#include "TrafficList/Table/TrafficTableModel.h"
#include "TrafficList/TrafficListView.h"
#include "Widgets/ToastLabel.h"

#include <QApplication>
#include <QTest>

// The keys act on a paused exchange as soon as its overlay is up: no click into the card first.
TEST_F(MainWindowViewsTest, ReturnExecutesAPausedExchangeAsSoonAsItsOverlayShows) {
    ContentView& view = build();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    setStoreEntries({makeTrafficEntry("x1", 1, std::nullopt)});
    TrafficListView& list = *view.trafficListView();
    ASSERT_TRUE(waitUntil([&] { return list.table()->trafficModel()->rowCount() == 1; }));
    list.table()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return list.table()->hasFocus(); }));

    ASSERT_TRUE(announcePause(pausedRequest(QStringLiteral("x1"))));

    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(view.breakpointOverlay()->isAncestorOf(focused));
    const size_t before = FakeCore::instance().callsTo("ostrevo_execute_breakpoint").size();
    QTest::keyClick(focused, Qt::Key_Return);
    const auto executed = FakeCore::instance().callsTo("ostrevo_execute_breakpoint");
    ASSERT_EQ(executed.size(), before + 1);
    EXPECT_EQ(executed.back().args.at(0), "p1");
}

// A client that gives up while paused takes its pause with it: the overlay goes, the window says why and
// takes input again. An overlay left with nothing paused closes with Escape.
TEST_F(MainWindowViewsTest, TheOverlayClosesWhenThePausedClientLeavesAndEscapeClosesAnEmptyOne) {
    FakeCore& core = FakeCore::instance();
    if (!core.hasActiveBreakpointsCallback()) {
        GTEST_SKIP() << "needs a process of its own (run under ctest)";
    }
    ContentView& view = build();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    setStoreEntries({makeTrafficEntry("x1", 1, std::nullopt)});
    ASSERT_TRUE(waitUntil([] { return FakeCore::instance().hasBreakpointCallback(); }));
    const QWidget* workspace = view.trafficWorkspace();

    for (const char* stage : {"request", "response"}) {
        const std::string paused =
            std::string(R"({"id":"p-)") + stage + R"(","entry_id":"x1","stage":")" + stage +
            R"(","original_request":{"method":"GET","url":"http://localhost:8123/status/3",
            "path":"/status/3","version":"HTTP/1.1","headers":{},"body":[],"timestamp":1}})";
        ASSERT_TRUE(core.fireActiveBreakpoints("[" + paused + "]"));
        ASSERT_TRUE(core.fireBreakpointHit(paused));
        ASSERT_TRUE(waitUntil([&] {
            return view.breakpointOverlay() && view.breakpointOverlay()->isVisible();
        })) << stage;
        EXPECT_FALSE(workspace->isEnabled());

        ASSERT_TRUE(core.fireActiveBreakpoints("[]"));
        EXPECT_TRUE(waitUntil([&] { return view.breakpointOverlay() == nullptr; })) << stage;
        EXPECT_TRUE(workspace->isEnabled()) << stage;
        EXPECT_TRUE(view.toast()->isVisible()) << stage;
        EXPECT_EQ(view.toast()->text(), "The client left before GET /status/3 was resumed.") << stage;
    }

    // Announced by the core but never listed as paused (it went before the list caught up): nothing is
    // paused, so Escape closes it.
    const std::string gone =
        R"({"id":"p-gone","entry_id":"x1","stage":"request","original_request":{"method":"GET",
        "url":"http://localhost:8123/status/3","path":"/status/3","version":"HTTP/1.1","headers":{},"body":[],
        "timestamp":1}})";
    ASSERT_TRUE(core.fireBreakpointHit(gone));
    ASSERT_TRUE(waitUntil([&] { return view.breakpointOverlay() && view.breakpointOverlay()->isVisible(); }));
    QTest::keyClick(view.windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return view.breakpointOverlay() == nullptr; }));
    EXPECT_TRUE(workspace->isEnabled());
}

// Two clients paused on one rule that both give up: once nothing is paused the overlay goes, whichever pause
// it showed, and the window says why.
TEST_F(MainWindowViewsTest, TheOverlayClosesWhenEveryPausedClientHasLeft) {
    FakeCore& core = FakeCore::instance();
    if (!core.hasActiveBreakpointsCallback()) {
        GTEST_SKIP() << "needs a process of its own (run under ctest)";
    }
    ContentView& view = build();
    setStoreEntries({makeTrafficEntry("x1", 1, std::nullopt), makeTrafficEntry("x2", 2, std::nullopt)});
    ASSERT_TRUE(waitUntil([] { return FakeCore::instance().hasBreakpointCallback(); }));
    const auto pause = [](const char* n) {
        return std::string(R"({"id":"p-)") + n + R"(","entry_id":"x)" + n + R"(","stage":"request",
            "original_request":{"method":"GET","url":"http://localhost:8123/delay/)" +
               n + R"(",
            "path":"/delay/)" +
               n + R"(","version":"HTTP/1.1","headers":{},"body":[],"timestamp":1}})";
    };
    ASSERT_TRUE(core.fireActiveBreakpoints("[" + pause("1") + "," + pause("2") + "]"));
    ASSERT_TRUE(core.fireBreakpointHit(pause("1")));
    ASSERT_TRUE(core.fireBreakpointHit(pause("2")));
    ASSERT_TRUE(waitUntil([&] { return view.breakpointOverlay() && view.breakpointOverlay()->isVisible(); }));

    // The shown client leaves first, then the other.
    ASSERT_TRUE(core.fireActiveBreakpoints("[" + pause("2") + "]"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(core.fireActiveBreakpoints("[]"));
    EXPECT_TRUE(waitUntil([&] { return view.breakpointOverlay() == nullptr; }));
    EXPECT_TRUE(view.trafficWorkspace()->isEnabled());
    EXPECT_TRUE(view.toast()->isVisible());
    EXPECT_EQ(view.toast()->text(), "The client left before GET /delay/2 was resumed.");
}

// The editor over a paused WebSocket upgrade follows its frames, as the traffic list's inspector does.
TEST_F(MainWindowViewsTest, APausedWebSocketUpgradeShowsItsFramesInTheOverlay) {
    ContentView& view = build();
    TrafficEntry upgrade = makeTrafficEntry("ws1", 1, std::nullopt, "chat.example.com", "/socket");
    upgrade.isWebSocket = true;
    setStoreEntries({upgrade});
    FakeCore::instance().setReply("ostrevo_get_entry", upgrade.toJsonBytes().toStdString());

    BreakpointState state = pausedRequest(upgrade.id);
    state.originalRequest = upgrade.request;
    ASSERT_TRUE(announcePause(state));

    TrafficDetailViewInline* inspector = view.breakpointOverlay()->editor()->inspector();
    EXPECT_TRUE(waitUntil([&] { return inspector->showsWebSocketView(); }));
    services.app.breakpoints().bridge().replaceActiveBreakpoints({});
}

TEST(BreakpointOverlayLayout, CardKeepsItsMarginAndMinimum) {
    EXPECT_EQ(BreakpointInWindowOverlay::cardSize({1000, 700}, 40), QSizeF(920, 620));
    EXPECT_EQ(BreakpointInWindowOverlay::cardSize({300, 180}, 40), QSizeF(220, 200));
    EXPECT_EQ(BreakpointInWindowOverlay::cardSize({100, 100}, 44), QSizeF(200, 200));
}
