#include "MainWindowViewsTest.h"

#include "Breakpoints/BreakpointBridge.h"
#include "Breakpoints/Views/BreakpointInWindowOverlay.h"
#include "Breakpoints/Views/BreakpointView.h"
#include "Inspector/Views/TrafficDetailViewInline.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainToolbar.h"
#include "Onboarding/Views/OnboardingChoiceScreen.h"
#include "Onboarding/Views/ProxyOnboardingView.h"
#include "Platform/NetworkInterfaces.h"
#include "Platform/PlatformTexts.h"
#include "RewriteBlock/Views/BlockRuleEditView.h"
#include "RewriteBlock/Views/RewriteRuleEditView.h"
#include "Scripts/Views/ScriptsMainPanelView.h"
#include "Sidebar/AllAppsTreeModel.h"
#include "Sidebar/SidebarServices.h"
#include "Sidebar/Views/AllAppsOutlineDelegate.h"
#include "Sidebar/Views/TrafficRail.h"
#include "TrafficFiles/HarSessionLibrary.h"
#include "TrafficFiles/TrafficFilesServices.h"
#include "TrafficList/Model/TrafficColumns.h"
#include "TrafficList/ProxyStatusBar.h"
#include "TrafficList/Table/TrafficListTableView.h"
#include "TrafficList/Table/TrafficTableCells.h"
#include "TrafficList/Table/TrafficTableModel.h"
#include "TrafficList/TrafficFilterNotice.h"
#include "TrafficList/TrafficListView.h"
#include "TrafficList/TrafficSearchField.h"
#include "Widgets/PillButton.h"
#include "Widgets/ToastLabel.h"
#include "Widgets/ToolbarStyles.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

namespace {

const QString traffic = QStringLiteral("traffic");

} // namespace

TEST_F(MainWindowViewsTest, ToolbarItemsFollowTheWorkspaceAndOnboarding) {
    MainToolbar& toolbar = *build().toolbar();
    NavigationManager& navigation = services.app.navigation();
    struct Case {
        int tab;
        TrafficRailSection section;
        bool onboarding;
        QStringList items;
    };
    const QStringList all = {"status", "clear", "filterType", "errors", "trafficFiles", "setup"};
    const QList<Case> cases = {
        {0, TrafficRailSection::all, false, all},
        {0, TrafficRailSection::pinned, false, all},
        {0, TrafficRailSection::all, true, {"status", "clear", "filterType", "errors", "trafficFiles"}},
        {0, TrafficRailSection::breakpoints, false, {"status", "setup"}},
        {1, TrafficRailSection::all, false, {"status", "setup"}},
        {0, TrafficRailSection::mocks, true, {"status"}},
    };
    for (const Case& c : cases) {
        navigation.setSelectedTab(c.tab);
        navigation.setTrafficRailSection(c.section);
        navigation.setOnboardingPresented(c.onboarding);
        EXPECT_EQ(toolbar.itemIds(), c.items) << "tab " << c.tab << " section " << int(c.section);
    }
}

// The proxy's address sits at the toolbar's centre and stays there whichever view is shown, at either
// screen size.
TEST_F(MainWindowViewsTest, TheProxyAddressStaysAtTheToolbarsCentreInEveryView) {
    ContentView& view = build();
    MainToolbar& toolbar = *view.toolbar();
    NavigationManager& navigation = services.app.navigation();
    auto* status = toolbar.findChild<QWidget*>(QStringLiteral("proxyStatusItem"));
    ASSERT_TRUE(status);
    for (const int width : {1024, 1600}) {
        view.resize(width, 700);
        QList<int> lefts;
        for (const auto& [tab, section] :
             {std::pair{0, TrafficRailSection::all}, std::pair{1, TrafficRailSection::all},
              std::pair{0, TrafficRailSection::blockList}}) {
            navigation.setSelectedTab(tab);
            navigation.setTrafficRailSection(section);
            settle();
            const QRect shown(status->mapTo(&toolbar, QPoint(0, 0)), status->size());
            EXPECT_NEAR(shown.center().x(), toolbar.width() / 2, 1) << "tab " << tab << " at " << width;
            lefts << shown.left();
        }
        EXPECT_EQ(lefts[0], lefts[1]);
        EXPECT_EQ(lefts[0], lefts[2]);
    }
}

TEST_F(MainWindowViewsTest, ProxyStatusItemShowsTheListeningAddress) {
    // A Linux machine's wired interface, found again at each start.
    Platform::setInterfaceList([] {
        return std::vector<Platform::InterfaceAddress>{{"lo", "127.0.0.1", true, true},
                                                       {"eth0", "10.20.30.40", true, false}};
    });
    auto restore = qScopeGuard([] { Platform::setInterfaceList({}); });
    MainToolbar& toolbar = *build().toolbar();
    EXPECT_EQ(toolbar.addressText(), "Not listening");
    EXPECT_EQ(toolbar.startStopButton()->toolTip(), "Start capturing traffic");
    EXPECT_EQ(toolbar.startStopButton()->accessibleName(), "Start capturing");

    toolbar.startStopButton()->click();
    ASSERT_TRUE(
        waitUntil([&] { return proxy().isRunning() && !proxy().isStarting(); }));
    EXPECT_EQ(toolbar.addressText(), "10.20.30.40:9090");
    EXPECT_EQ(toolbar.startStopButton()->toolTip(), "Stop capturing traffic");

    toolbar.startStopButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !proxy().isRunning(); }));
    EXPECT_EQ(toolbar.addressText(), "Not listening");
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_stop"), 1u);

    // Unplugged meanwhile: the next start has only this machine's own address.
    Platform::setInterfaceList([] {
        return std::vector<Platform::InterfaceAddress>{{"lo", "127.0.0.1", true, true}};
    });
    toolbar.startStopButton()->click();
    ASSERT_TRUE(waitUntil([&] { return proxy().isRunning() && !proxy().isStarting(); }));
    EXPECT_EQ(toolbar.addressText(), "127.0.0.1:9090");
}

TEST_F(MainWindowViewsTest, FilterMenuAndErrorsToggleShareOneValue) {
    MainToolbar& toolbar = *build().toolbar();
    FilterManager& filters = services.app.sidebar().filters();
    QStringList titles;
    for (QAction* action : toolbar.filterMenu()->actions()) {
        titles << action->text();
    }
    EXPECT_EQ(titles, (QStringList{"All", "REST API", "GraphQL", "Incomplete"}));
    EXPECT_EQ(toolbar.filterMenuButton()->text(), "Filter");

    toolbar.filterMenu()->actions().at(2)->trigger();
    EXPECT_EQ(filters.filterType(), FilterManager::FilterType::graphQL);
    EXPECT_EQ(toolbar.filterMenuButton()->text(), "GraphQL");
    EXPECT_EQ(toolbar.filterMenuButton()->systemImage(), "line.3.horizontal.decrease.circle.fill");

    toolbar.errorsButton()->click();
    EXPECT_EQ(filters.filterType(), FilterManager::FilterType::errors);
    EXPECT_EQ(toolbar.filterMenuButton()->text(), "Filter");
    EXPECT_EQ(toolbar.errorsButton()->foreground(), QColor(255, 59, 48));

    toolbar.errorsButton()->click();
    EXPECT_EQ(filters.filterType(), FilterManager::FilterType::all);
    EXPECT_EQ(toolbar.errorsButton()->systemImage(), "line.3.horizontal.decrease.circle");
}

TEST_F(MainWindowViewsTest, ClearAndSetupButtons) {
    MainToolbar& toolbar = *build().toolbar();
    toolbar.clearButton()->click();
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_clear_traffic"), 1u);
    toolbar.setupButton()->click();
    EXPECT_TRUE(services.app.navigation().isOnboardingPresented());
    EXPECT_FALSE(content->onboardingPane()->isHidden());
    EXPECT_EQ(content->onboardingPane()->width(), ContentView::onboardingPaneWidth);
    ASSERT_NE(content->onboardingView(), nullptr);
    content->onboardingView()->choiceScreen()->skipButton()->click();
    EXPECT_FALSE(services.app.navigation().isOnboardingPresented());
    landOnboardingTransition();
    EXPECT_TRUE(content->onboardingPane()->isHidden());
}

// The guide comes in from the pane's trailing edge fading in, and leaves the same way before the pane closes.
TEST_F(MainWindowViewsTest, OnboardingGuideSlidesInFromTheTrailingEdgeAndBackOut) {
    ContentView& view = build();
    const auto transition = [&] {
        return view.onboardingPane()->findChild<QParallelAnimationGroup*>(
            QStringLiteral("onboardingPaneTransition"));
    };
    for (const bool entering : {true, false}) {
        services.app.navigation().setOnboardingPresented(entering);
        QParallelAnimationGroup* group = transition();
        ASSERT_NE(group, nullptr) << (entering ? "in" : "out");
        EXPECT_EQ(group->duration(), ContentView::onboardingTransitionMs);
        EXPECT_FALSE(view.onboardingPane()->isHidden()) << "the pane stays while its guide moves";
        QPoint start;
        QPoint end;
        QStringList parts;
        for (QPropertyAnimation* part : group->findChildren<QPropertyAnimation*>()) {
            parts << QString::fromLatin1(part->propertyName());
            EXPECT_EQ(part->easingCurve(), ContentView::onboardingTransitionCurve());
            if (part->propertyName() == "pos") {
                start = part->startValue().toPoint();
                end = part->endValue().toPoint();
            } else {
                EXPECT_EQ(part->startValue().toDouble(), entering ? 0.0 : 1.0);
                EXPECT_EQ(part->endValue().toDouble(), entering ? 1.0 : 0.0);
            }
        }
        parts.sort();
        EXPECT_EQ(parts, QStringList({"opacity", "pos"}));
        EXPECT_EQ((entering ? start : end).x(), view.onboardingPane()->width()) << "beyond the trailing edge";
        landOnboardingTransition();
        EXPECT_EQ(transition(), nullptr);
        EXPECT_EQ(view.onboardingPane()->isHidden(), !entering);
        if (entering) {
            ASSERT_NE(view.onboardingView(), nullptr);
            EXPECT_EQ(view.onboardingView()->pos(), end);
            EXPECT_EQ(view.onboardingView()->graphicsEffect(), nullptr) << "at rest it is drawn plainly";
        } else {
            EXPECT_EQ(view.onboardingView(), nullptr);
        }
    }
}

// The first-run pane used to lie over the list and leave only the URL column in sight.
TEST_F(MainWindowViewsTest, FirstRunPaneLeavesEveryColumnReachable) {
    ContentView& view = build();
    setStoreEntries({makeTrafficEntry("1", 1000)});
    settle();
    services.app.navigation().setOnboardingPresented(true);
    view.resize(1000, 700);
    settle();
    TrafficListTableView* table = view.trafficListView()->table();
    const QRect pane(view.onboardingPane()->mapTo(&view, QPoint(0, 0)), view.onboardingPane()->size());
    const QRect list(table->mapTo(&view, QPoint(0, 0)), table->size());
    EXPECT_FALSE(pane.intersects(list)) << "the pane covers part of the list";
    int columnsWidth = 0;
    for (int i = 0; i < table->horizontalHeader()->count(); ++i) {
        columnsWidth += table->horizontalHeader()->sectionSize(i);
    }
    EXPECT_GE(table->horizontalScrollBar()->maximum() + table->viewport()->width(), columnsWidth)
        << "the last columns cannot be scrolled to";
    services.app.navigation().setOnboardingPresented(false);
}

// In a wide window the Status column takes what its labels need from the URL column's surplus, so
// "Switching Protocols", "Completed \u00b7 Local" and a failure's "Client closed the connection" show whole;
// in a small one the URL column keeps its room. A width the user dragged the column to stays when the
// window changes.
TEST_F(MainWindowViewsTest, TheStatusColumnShowsItsLabelsWholeInAWideWindow) {
    TrafficEntry mapped = makeTrafficEntry("2", 2000);
    mapped.mapLocal = true;
    EntryFields upgraded;
    upgraded.id = QStringLiteral("1");
    upgraded.status = 101;
    upgraded.statusText = QStringLiteral("Switching Protocols");
    EntryFields clientLeft;
    clientLeft.id = QStringLiteral("3");
    clientLeft.timestamp = 3000;
    clientLeft.status = 0;
    clientLeft.statusText = QStringLiteral("Client closed the connection");
    struct Case {
        QSize window;
        bool whole;
    };
    for (const Case c : {Case{{1024, 700}, false}, Case{{1600, 1000}, true}}) {
        ContentView& view = build(c.window);
        setStoreEntries({makeEntry(upgraded), mapped, makeEntry(clientLeft)});
        TrafficListTableView* table = view.trafficListView()->table();
        ASSERT_TRUE(waitUntil([&] { return table->model()->rowCount() == 3; }));
        settle();
        QHeaderView* header = table->horizontalHeader();
        const int statusWidth = header->sectionSize(trafficColumnIndex(TrafficColumn::statusText));
        const int room = statusWidth - 2 * TrafficCellDelegate::horizontalPadding;
        for (int row = 0; c.whole && row < 3; ++row) {
            const QString text =
                table->model()->index(row, trafficColumnIndex(TrafficColumn::statusText)).data().toString();
            EXPECT_EQ(table->fontMetrics().elidedText(text, Qt::ElideRight, room), text) << c.window.width();
        }
        if (header->sectionSize(trafficColumnIndex(TrafficColumn::url)) < trafficColumn(TrafficColumn::url).width) {
            EXPECT_EQ(statusWidth, trafficColumn(TrafficColumn::statusText).width)
                << "the Status column took from a URL column short of its own width at " << c.window.width();
        }
        content.reset();
    }

    ContentView& view = build({1600, 1000});
    QHeaderView* header = view.trafficListView()->table()->horizontalHeader();
    header->resizeSection(trafficColumnIndex(TrafficColumn::statusText), 90); // as a drag of its edge leaves it
    view.resize(1500, 1000);
    settle();
    EXPECT_EQ(header->sectionSize(trafficColumnIndex(TrafficColumn::statusText)), 90);
}

// Beside the first-run guide in a small window, the Pinned section's hint wraps within the list's visible
// part instead of running under the guide and off the list's edge.
TEST_F(MainWindowViewsTest, TheEmptyListHintWrapsWithinTheListBesideTheGuide) {
    ContentView& view = build({1024, 700});
    view.findChild<TrafficRail*>()->selectRailSection(TrafficRailSection::pinned);
    services.app.navigation().setOnboardingPresented(true);
    settle();
    TrafficListView& list = *view.trafficListView();
    ASSERT_TRUE(list.showsEmptyState());
    auto* message = list.findChild<QLabel*>(QStringLiteral("emptyStateMessage"));
    ASSERT_NE(message, nullptr);
    ASSERT_TRUE(message->text().startsWith("No pinned hosts yet")) << message->text().toStdString();
    const QRect shown(message->mapTo(&view, QPoint(0, 0)), message->size());
    const QRect pane(view.onboardingPane()->mapTo(&view, QPoint(0, 0)), view.onboardingPane()->size());
    const QRect area(list.table()->parentWidget()->mapTo(&view, QPoint(0, 0)),
                     list.table()->parentWidget()->size());
    EXPECT_FALSE(shown.intersects(pane)) << "under the guide";
    EXPECT_TRUE(area.contains(shown)) << "beyond the list's edge";
    const int flags = int(message->alignment()) | (message->wordWrap() ? int(Qt::TextWordWrap) : 0);
    const QRect needed = message->fontMetrics().boundingRect(message->contentsRect(), flags, message->text());
    EXPECT_LE(needed.width(), message->contentsRect().width());
    EXPECT_LE(needed.height(), message->contentsRect().height());
    services.app.navigation().setOnboardingPresented(false);
}

TEST_F(MainWindowViewsTest, EmptyStateTexts) {
    Platform::setInterfaceList([] {
        return std::vector<Platform::InterfaceAddress>{{"eth0", "10.20.30.40", true, false}};
    });
    auto restore = qScopeGuard([] { Platform::setInterfaceList({}); });
    const QStringList nothingCaptured = {
        "No traffic captured",
        "Set 10.20.30.40:9090 as the HTTP proxy of a browser or device to see its "
        "requests here",
        "Open Setup Guide"};
    TrafficListView& list = *build().trafficListView();
    ASSERT_TRUE(list.showsEmptyState());
    EXPECT_EQ(list.emptyStateTexts(),
              (QStringList{"No traffic captured", "Start the proxy to begin capturing traffic"}));

    // Running with nothing captured: where to point a client, and the way to the setup guide.
    ASSERT_TRUE(startProxy());
    ASSERT_TRUE(waitUntil([&] { return list.emptyStateTexts().size() == 3; }));
    EXPECT_EQ(list.emptyStateTexts(), nothingCaptured);
    list.setupGuideButton()->click();
    EXPECT_TRUE(services.app.navigation().isOnboardingPresented());
    services.app.navigation().setOnboardingPresented(false);

    const PinnedPattern pattern = pinPattern(services.app.sidebar().pins(), "p1", "pinned.example.com");
    content->trafficListViewModel()->patternSelection().setSelectedPattern(pattern);
    ASSERT_TRUE(waitUntil([&] { return list.emptyStateTexts().size() == 2; }));
    EXPECT_EQ(list.emptyStateTexts(), (QStringList{"No traffic matching pinned pattern", "Clear Filter"}));
    list.clearFilterButton()->click();
    EXPECT_FALSE(content->trafficListViewModel()->patternSelection().selectedPattern().has_value());
    EXPECT_TRUE(waitUntil([&] { return list.emptyStateTexts() == nothingCaptured; }));
    // Clearing the filter pulls from the core; let that answer land before the store changes.
    settle();

    setStoreEntries({makeTrafficEntry("a", 1)});
    EXPECT_TRUE(waitUntil([&] { return !list.showsEmptyState(); }));
}

TEST_F(MainWindowViewsTest, ASearchWithoutMatchSaysSoAndOffersToClearIt) {
    Platform::setInterfaceList([] {
        return std::vector<Platform::InterfaceAddress>{{"eth0", "10.20.30.40", true, false}};
    });
    auto restore = qScopeGuard([] { Platform::setInterfaceList({}); });
    TrafficListView& list = *build().trafficListView();
    ASSERT_TRUE(startProxy());
    TrafficListViewModel& vm = *content->trafficListViewModel();
    struct Case {
        const char* name;
        QList<TrafficEntry> stored;
        const char* search;
        QStringList shown; // empty: the rows are listed
    };
    const Case cases[] = {
        {"rows, none matches",
         {makeTrafficEntry("a", 1), makeTrafficEntry("b", 2)},
         "nowhere.invalid",
         {"No traffic matches \u201Cnowhere.invalid\u201D", "Clear Search"}},
        {"no rows at all",
         {},
         "nowhere.invalid",
         {"No traffic captured",
          "Set 10.20.30.40:9090 as the HTTP proxy of a browser or device to see its requests here",
          "Open Setup Guide"}},
        {"rows, one matches", {makeTrafficEntry("a", 1)}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setStoreEntries(c.stored);
        vm.setSearchText(QString::fromUtf8(c.search));
        if (c.shown.isEmpty()) {
            EXPECT_TRUE(waitUntil([&] { return !list.showsEmptyState(); }));
            continue;
        }
        EXPECT_TRUE(waitUntil([&] { return list.showsEmptyState() && list.emptyStateTexts() == c.shown; }))
            << list.emptyStateTexts().join(" | ").toStdString();
    }

    setStoreEntries({makeTrafficEntry("a", 1)});
    vm.setSearchText(QStringLiteral("nowhere.invalid"));
    ASSERT_TRUE(waitUntil([&] { return list.emptyStateTexts().contains("Clear Search"); }));
    list.clearSearchButton()->click();
    EXPECT_EQ(vm.searchText(), QString());
    EXPECT_TRUE(waitUntil([&] { return !list.showsEmptyState(); }));
}

TEST_F(MainWindowViewsTest, SearchNarrowsTheTableAndEscapeHidesTheField) {
    ContentView& view = build();
    setStoreEntries(
        {makeTrafficEntry("a", 1, 200, "alpha.test"), makeTrafficEntry("b", 2, 200, "beta.test")});
    TrafficTableModel& model = *view.trafficListView()->table()->trafficModel();
    ASSERT_TRUE(waitUntil([&] { return model.rowCount() == 2; }));

    ProxyStatusBar& bar = *view.trafficListView()->statusBar();
    EXPECT_EQ(bar.content(), ProxyStatusBar::Content::collapsed);
    EXPECT_TRUE(bar.isHidden()) << "a collapsed bar takes no height";
    services.app.navigation().toggleTrafficSearch();
    EXPECT_EQ(bar.content(), ProxyStatusBar::Content::searchField);
    TrafficSearchField& field = *bar.searchField();
    EXPECT_EQ(field.lineEdit()->placeholderText(), QStringLiteral("Search traffic\u2026"));
    EXPECT_EQ(field.toolTip(), "Filter with plain text, or host:, method:, status:, path:");
    EXPECT_TRUE(field.clearButton()->isHidden());
    EXPECT_FALSE(field.hideButton()->isHidden());

    QTest::keyClicks(field.lineEdit(), "beta");
    EXPECT_EQ(view.trafficListViewModel()->searchText(), "beta");
    EXPECT_FALSE(field.clearButton()->isHidden());
    ASSERT_TRUE(waitUntil([&] { return model.rowCount() == 1; }));
    EXPECT_EQ(model.data(model.index(0, trafficColumnIndex(TrafficColumn::url))).toString(),
              "https://beta.test/v1/items");

    field.clearButton()->click();
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_TRUE(field.clearButton()->isHidden());
    ASSERT_TRUE(waitUntil([&] { return model.rowCount() == 2; }));

    QTest::keyClick(field.lineEdit(), Qt::Key_Escape);
    EXPECT_FALSE(services.app.navigation().isTrafficSearchVisible());
    EXPECT_EQ(bar.content(), ProxyStatusBar::Content::collapsed);

    // Another rail section has no search bar even when the search is on.
    services.app.navigation().setTrafficRailSection(TrafficRailSection::breakpoints);
    services.app.navigation().setTrafficSearchVisible(true);
    EXPECT_EQ(bar.content(), ProxyStatusBar::Content::collapsed);
}

// The proxy says once that its body file reached its limit: the status bar shows it, even while it has
// nothing else to show, until dismissed; later traffic does not bring it back.
TEST_F(MainWindowViewsTest, TheStatusBarSaysOnceThatTheBodyFileReachedItsLimit) {
    ContentView& view = build();
    ProxyStatusBar& bar = *view.trafficListView()->statusBar();
    ASSERT_EQ(bar.content(), ProxyStatusBar::Content::collapsed);
    ASSERT_TRUE(bar.isHidden());
    const QString said =
        QStringLiteral("Bodies are no longer kept: the body file reached its limit of 20 GB");
    FakeCore::instance().queueReply("ostrevo_take_body_file_notice", said.toStdString());
    ASSERT_TRUE(startProxy());
    setStoreEntries({makeTrafficEntry("a", 1)});
    ASSERT_TRUE(waitUntil([&] { return bar.noticeLabel()->isVisible(); }));
    EXPECT_EQ(bar.noticeLabel()->text(), said);
    EXPECT_EQ(bar.content(), ProxyStatusBar::Content::collapsed);
    EXPECT_FALSE(bar.isHidden()) << "the notice gives the bar its height";

    bar.noticeDismissButton()->click();
    EXPECT_TRUE(bar.isHidden());
    setStoreEntries({makeTrafficEntry("a", 1), makeTrafficEntry("b", 2)});
    settle();
    EXPECT_TRUE(bar.isHidden());
    EXPECT_FALSE(proxy().bodyFileNotice().has_value());
}

// Whatever narrows the list is said where the list is, with the way back: a search whose field was hidden,
// and a loaded HAR that hides the live traffic.
TEST_F(MainWindowViewsTest, AHiddenSearchAndALoadedHarSayTheyNarrowTheListAndOfferTheWayBack) {
    ContentView& view = build();
    NavigationManager& navigation = services.app.navigation();
    navigation.setTrafficRailSection(TrafficRailSection::all);
    setStoreEntries(
        {makeTrafficEntry("a", 1, 200, "alpha.test"), makeTrafficEntry("b", 2, 200, "beta.test")});
    TrafficListView& list = *view.trafficListView();
    TrafficTableModel& model = *list.table()->trafficModel();
    TrafficFilterNotice& notice = *list.filterNotice();
    ASSERT_TRUE(waitUntil([&] { return model.rowCount() == 2; }));
    EXPECT_FALSE(notice.isVisible());

    navigation.toggleTrafficSearch();
    TrafficSearchField& field = *list.statusBar()->searchField();
    QTest::keyClicks(field.lineEdit(), "beta");
    ASSERT_TRUE(waitUntil([&] { return model.rowCount() == 1; }));
    EXPECT_FALSE(notice.isVisible()) << "the field itself shows the filter";
    QTest::keyClick(field.lineEdit(), Qt::Key_Escape);
    ASSERT_FALSE(navigation.isTrafficSearchVisible());
    EXPECT_EQ(model.rowCount(), 1);
    ASSERT_TRUE(notice.isVisible());
    EXPECT_TRUE(notice.searchText()->isVisible());
    EXPECT_EQ(notice.searchText()->text(), "Filtered: \u201Cbeta\u201D");
    notice.clearSearchButton()->click();
    ASSERT_TRUE(waitUntil([&] { return model.rowCount() == 2; }));
    EXPECT_FALSE(notice.isVisible());
    navigation.toggleTrafficSearch();
    EXPECT_TRUE(field.text().isEmpty()) << "the field opens without the cleared filter";
    navigation.setTrafficSearchVisible(false);

    const QByteArray har = R"({"log":{"version":"1.2","creator":{"name":"t","version":"1"},"entries":[
        {"startedDateTime":"2024-01-01T00:00:00.000Z","time":1,
         "request":{"method":"GET","url":"https://har.example.test/a","httpVersion":"HTTP/1.1","headers":[],
                    "queryString":[],"cookies":[],"headersSize":-1,"bodySize":0},
         "response":{"status":200,"statusText":"OK","httpVersion":"HTTP/1.1","headers":[],"cookies":[],
                     "content":{"size":0,"mimeType":"text/plain"},"redirectURL":"","headersSize":-1,"bodySize":0},
         "cache":{},"timings":{"send":0,"wait":1,"receive":0}}]}})";
    ASSERT_TRUE(services.app.trafficFiles().sessions().loadIntoTraffic(har));
    ASSERT_TRUE(waitUntil([&] { return model.rowCount() == 1; }));
    EXPECT_EQ(model.data(model.index(0, trafficColumnIndex(TrafficColumn::url))).toString(),
              "https://har.example.test/a");
    ASSERT_TRUE(notice.isVisible());
    EXPECT_TRUE(notice.importText()->isVisible());
    EXPECT_FALSE(notice.searchText()->isVisible());
    EXPECT_TRUE(notice.importText()->text().contains("live traffic is hidden"));
    notice.showAllButton()->click();
    EXPECT_TRUE(waitUntil([&] { return model.rowCount() == 3; }));
    EXPECT_FALSE(notice.isVisible());
}

TEST(TrafficSearchFieldAlone, EscapeIsLeftAloneWithoutADismissAction) {
    QWidget host;
    auto* field = new TrafficSearchField(true, {}, &host);
    host.show();
    EXPECT_TRUE(field->hideButton()->isHidden());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(field->lineEdit(), &escape);
    int dismissed = 0;
    field->setOnDismissSearchBar([&] { ++dismissed; });
    EXPECT_FALSE(field->hideButton()->isHidden());
    field->setActive(false);
    EXPECT_TRUE(field->hideButton()->isHidden());
    QTest::keyClick(field->lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(dismissed, 0);
    field->setActive(true);
    QTest::keyClick(field->lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(MainWindowViewsTest, WorkspaceSwitchesHideTheSearchAndShowSettings) {
    ContentView& view = build();
    NavigationManager& navigation = services.app.navigation();
    navigation.setTrafficSearchVisible(true);
    navigation.setSelectedTab(1);
    EXPECT_FALSE(navigation.isTrafficSearchVisible());
    EXPECT_EQ(view.currentWorkspace(), view.settingsPane());
    EXPECT_EQ(view.settingsStatusBar()->content(), ProxyStatusBar::Content::settingsHeader);
    EXPECT_EQ(view.settingsStatusBar()->trafficButton()->text(), "Traffic");
    // The way back is a button of the app's family, not a platform button beside the app's own.
    auto* back = qobject_cast<PillButton*>(view.settingsStatusBar()->trafficButton());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->buttonStyle().role, PillButtonStyle::Role::plain);
    // The key the help text names takes the user back.
    EXPECT_EQ(back->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_1));
    Platform::setTextFlavor(Platform::TextFlavor::linuxDesktop);
    const QString linuxHelp = Platform::platformText(QStringLiteral("Return to traffic list (\u23181)"));
    Platform::setTextFlavor(Platform::TextFlavor::macOS);
    EXPECT_TRUE(linuxHelp.contains(back->shortcut().toString(QKeySequence::NativeText)))
        << linuxHelp.toStdString();
    view.settingsStatusBar()->trafficButton()->click();
    EXPECT_EQ(navigation.selectedTab(), 0);
    EXPECT_EQ(view.currentWorkspace(), view.trafficWorkspace());

    navigation.setTrafficSearchVisible(true);
    navigation.setTrafficRailSection(TrafficRailSection::scripts);
    EXPECT_FALSE(navigation.isTrafficSearchVisible());
    auto* panel = qobject_cast<ScriptsMainPanelView*>(view.trafficListView()->currentMainContent());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->findChild<QLabel*>("scriptsTitle")->text(), "Scripts");

    navigation.setTrafficSearchVisible(true);
    navigation.setTrafficRailSection(TrafficRailSection::all);
    navigation.setTrafficSearchVisible(true);
    navigation.setOnboardingPresented(true);
    EXPECT_FALSE(navigation.isTrafficSearchVisible());
}

// A panel an area adds under a section of its own, past the named ones, is on the rail after the others and
// shows when chosen, as the named sections' panels do.
TEST_F(MainWindowViewsTest, APanelUnderASectionOfItsOwnIsOnTheRailAndShowsWhenChosen) {
    const TrafficRailSection later = services.panels.newSection();
    services.panels.registerPanel(
        {later, QStringLiteral("Later"), QStringLiteral("list.bullet"), 1000, [](QWidget* parent) {
             auto* panel = new QLabel(QStringLiteral("later panel"), parent);
             panel->setObjectName(QStringLiteral("laterPanel"));
             return panel;
         }});
    ContentView& view = build();
    auto* rail = view.findChild<TrafficRail*>();
    ASSERT_NE(rail, nullptr);
    ASSERT_FALSE(rail->railItems().isEmpty());
    EXPECT_EQ(rail->railItems().last().title, QStringLiteral("Later"));

    NavigationManager& navigation = services.app.navigation();
    navigation.setTrafficRailSection(later);
    QWidget* shown = view.trafficListView()->currentMainContent();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->objectName(), QStringLiteral("laterPanel"));

    navigation.setTrafficRailSection(TrafficRailSection::scripts);
    EXPECT_NE(qobject_cast<ScriptsMainPanelView*>(view.trafficListView()->currentMainContent()), nullptr);
}

TEST_F(MainWindowViewsTest, EditorSheetsOpenForTheEntryAndClearItOnClose) {
    ContentView& view = build();
    TrafficEntry connect = makeTrafficEntry("c", 1, 200, "secure.example.com", "", "connect");
    EditorRouter& editors = view.trafficListViewModel()->editors();
    view.trafficListViewModel()->openEditor(EditorKind::rewriteRule, connect);
    auto* sheet = qobject_cast<RewriteRuleEditView*>(view.trafficListView()->openSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleLabel()->text(), "Add Rewrite Rule");
    EXPECT_EQ(sheet->patternField()->text(), "secure.example.com");
    EXPECT_EQ(sheet->methodField()->text(), "") << "a CONNECT request prefills no method";
    sheet->reject();
    EXPECT_FALSE(editors.openRequest().has_value());

    view.trafficListViewModel()->openEditor(EditorKind::blockRule,
                                            makeTrafficEntry("b", 2, 200, "ads.example.net"));
    auto* blockSheet = qobject_cast<BlockRuleEditView*>(view.trafficListView()->openSheet());
    ASSERT_NE(blockSheet, nullptr);
    EXPECT_EQ(blockSheet->patternField()->text(), "ads.example.net");
    editors.close(EditorKind::blockRule);
    EXPECT_TRUE(waitUntil([&] { return view.trafficListView()->openSheet() == nullptr; }));
}

TEST_F(MainWindowViewsTest, SelectingAnEntryOpensTheDetailPanel) {
    ContentView& view = build();
    setStoreEntries({makeTrafficEntry("a", 1), makeTrafficEntry("b", 2)});
    TrafficListView& list = *view.trafficListView();
    ASSERT_TRUE(waitUntil([&] { return list.table()->trafficModel()->rowCount() == 2; }));
    EXPECT_FALSE(list.showDetailPanel());
    list.table()->selectRow(1);
    ASSERT_TRUE(waitUntil([&] { return list.showDetailPanel(); }));
    EXPECT_EQ(list.lastDetailEntry()->id, "b");
    view.trafficListViewModel()->selectEntry(std::nullopt);
    EXPECT_FALSE(list.showDetailPanel());
    EXPECT_EQ(list.lastDetailEntry()->id, "b") << "the last entry stays while the panel goes";

    list.setDetailPanelHeightFraction(0.95);
    EXPECT_DOUBLE_EQ(list.detailPanelHeightFraction(), 0.82);
    list.setDetailPanelHeightFraction(0.01);
    EXPECT_DOUBLE_EQ(list.detailPanelHeightFraction(), 0.15);
    list.setSidebarWidth(900);
    EXPECT_EQ(list.sidebarWidth(), 600);
    list.setSidebarWidth(10);
    EXPECT_EQ(list.sidebarWidth(), 200);
}

// The All-apps outline shows an app's whole name when the sidebar can grow to hold it; a name too long even
// for that is shortened with an ellipsis, and a width the user dragged stays as the user left it.
TEST_F(MainWindowViewsTest, TheSidebarGrowsToShowAppNamesWholeUpToALimitAndKeepsTheUsersWidth) {
    ContentView& view = build();
    TrafficListView& list = *view.trafficListView();
    auto* outline = list.sidebar()->findChild<QTreeView*>(QStringLiteral("allAppsOutline"));
    ASSERT_NE(outline, nullptr);
    const auto withApp = [](const QString& id, const QString& app) {
        TrafficEntry entry = makeTrafficEntry(id, 1);
        entry.appName = app;
        return entry;
    };
    // What the outline draws for each app row, top to bottom.
    const auto shownNames = [&] {
        QStringList names;
        for (int row = 0; row < outline->model()->rowCount(); ++row) {
            const QModelIndex index = outline->model()->index(row, 0);
            QStyleOptionViewItem option;
            option.initFrom(outline);
            option.rect = outline->visualRect(index);
            names << AllAppsOutlineDelegate::shownText(option, index);
        }
        return names;
    };
    const QString helper = QStringLiteral("python3.11-helper");
    const QString endless =
        QStringLiteral("com.example.an-application-whose-process-name-goes-on-far-longer-than-any-sidebar");

    // Whole, unless the sidebar has reached its limit.
    setStoreEntries({withApp("a", helper)});
    ASSERT_TRUE(waitUntil([&] { return outline->model()->rowCount() == 1; }));
    EXPECT_TRUE(waitUntil([&] {
        return shownNames() == QStringList{helper} ||
               list.sidebar()->width() == TrafficListView::fittedSidebarLimit;
    })) << shownNames().join(u'|').toStdString()
        << " in a sidebar of " << list.sidebar()->width();
    EXPECT_LE(list.sidebar()->width(), TrafficListView::fittedSidebarLimit);

    setStoreEntries({withApp("a", helper), withApp("b", endless)});
    ASSERT_TRUE(waitUntil([&] { return outline->model()->rowCount() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return list.sidebar()->width() == TrafficListView::fittedSidebarLimit; }));
    // Past the limit the long name is shortened with an ellipsis.
    const QStringList shown = shownNames();
    ASSERT_EQ(shown.size(), 2);
    const auto cut = std::find_if(shown.begin(), shown.end(), [](const QString& name) {
        return name.startsWith(QStringLiteral("com."));
    });
    ASSERT_NE(cut, shown.end());
    EXPECT_TRUE(cut->endsWith(QChar(0x2026))) << shown.join(u'|').toStdString();

    // The user's own width outlasts whatever the outline shows next.
    list.setSidebarWidth(230);
    setStoreEntries({withApp("c", endless + QStringLiteral("-and-more"))});
    ASSERT_TRUE(waitUntil([&] { return outline->model()->rowCount() == 1; }));
    EXPECT_EQ(list.sidebar()->width(), 230);
}

TEST(ToolbarPill, PressedDrawsDimmer) {
    ToolbarPillButton button;
    EXPECT_DOUBLE_EQ(button.drawingOpacity(), 1.0);
    button.setDown(true);
    EXPECT_DOUBLE_EQ(button.drawingOpacity(), 0.88);
}
