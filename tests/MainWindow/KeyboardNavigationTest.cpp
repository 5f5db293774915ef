#include "MainWindowViewsTest.h"

#include "Inspector/Views/TrafficDetailViewInline.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainToolbar.h"
#include "Sidebar/SidebarServices.h"
#include "Sidebar/Views/RailItemButton.h"
#include "Sidebar/Views/TrafficRail.h"
#include "TextContrast.h"
#include "TrafficList/Table/TrafficListTableView.h"
#include "TrafficList/Table/TrafficTableModel.h"
#include "TrafficList/TrafficListView.h"
#include "Widgets/FocusRing.h"
#include "Widgets/KeyboardActivation.h"
#include "Widgets/PillButton.h"
#include "Widgets/RailPanelHeader.h"
#include "Widgets/ToolbarStyles.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

class KeyboardNavigationTest : public MainWindowViewsTest {
protected:
    // The window with two exchanges, the second selected and its inspector open, the list focused as a click
    // on a row leaves it.
    ContentView& buildWithInspector() {
        ContentView& view = build();
        ring = FocusRing::install(&view);
        KeyboardActivation::install(&view);
        setStoreEntries({makeTrafficEntry("a", 1), makeTrafficEntry("b", 2)});
        TrafficListView& list = *view.trafficListView();
        EXPECT_TRUE(waitUntil([&] { return list.table()->trafficModel()->rowCount() == 2; }));
        list.table()->selectRow(1);
        EXPECT_TRUE(waitUntil([&] { return list.showDetailPanel(); }));
        QApplication::setActiveWindow(&view);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
        list.table()->setFocus(Qt::MouseFocusReason);
        return view;
    }

    QString areaOf(const QWidget* w) const {
        TrafficListView& list = *content->trafficListView();
        if (list.inspector()->isAncestorOf(w)) {
            return QStringLiteral("inspector");
        }
        if (list.railArea()->isAncestorOf(w)) {
            return QStringLiteral("rail");
        }
        if (list.sectionPanelArea()->isAncestorOf(w)) {
            return QStringLiteral("sidebar");
        }
        if (content->toolbar()->isAncestorOf(w)) {
            return QStringLiteral("toolbar");
        }
        if (list.isAncestorOf(w)) {
            return QStringLiteral("list");
        }
        return QStringLiteral("elsewhere");
    }

    // Presses the key until the focus is back on the list's table; the areas passed, each once per visit,
    // and the stops whose ring could not be seen.
    std::pair<QStringList, QStringList> walk(Qt::Key key) {
        QStringList areas{areaOf(QApplication::focusWidget())};
        QStringList unringed;
        for (int press = 0; press < 200; ++press) {
            QTest::keyClick(QApplication::focusWidget(), key);
            QWidget* focused = QApplication::focusWidget();
            if (!focused) {
                areas << QStringLiteral("nothing");
                break;
            }
            if (areas.last() != areaOf(focused)) {
                areas << areaOf(focused);
            }
            if (!ringShows(focused)) {
                unringed << focused->metaObject()->className() + QStringLiteral(" ") + focused->objectName();
            }
            if (focused == content->trafficListView()->table()) {
                break;
            }
        }
        return {areas, unringed};
    }

    // The ring's pixels (what the ring changes in the drawn window around and on the control) include some at
    // 3 : 1 against the background around the control and some at 3 : 1 against the control's own fill.
    bool ringShows(QWidget* focused) const {
        if (ring->target() != focused || !ring->isVisible()) {
            return false;
        }
        const QRect frame(focused->mapTo(content.get(), QPoint(0, 0)), focused->size());
        const QImage with = content->grab().toImage();
        ring->hide();
        const QImage without = content->grab().toImage();
        ring->show();
        // The most common colours: of a strip just above the ring, and of the control inside it.
        const QColor background =
            TextContrast::coloursIn(without, QRect(frame.left(), frame.top() - 8, frame.width(), 3))
                .background;
        const QColor fill = TextContrast::coloursIn(without, frame.adjusted(6, 6, -6, -6)).background;
        double fromBackground = 1;
        double fromFill = 1;
        const QRect around = frame.adjusted(-4, -4, 4, 4).intersected(with.rect());
        for (int y = around.top(); y <= around.bottom(); ++y) {
            for (int x = around.left(); x <= around.right(); ++x) {
                const QColor drawn = with.pixelColor(x, y);
                if (drawn == without.pixelColor(x, y)) {
                    continue;
                }
                fromBackground = std::max(fromBackground, TextContrast::ratio(drawn, background));
                fromFill = std::max(fromFill, TextContrast::ratio(drawn, fill));
            }
        }
        return (frame.top() < 8 || fromBackground >= 3.0) && fromFill >= 3.0;
    }

    FocusRing* ring = nullptr;
};

} // namespace

TEST_F(KeyboardNavigationTest, TabGoesRailSidebarToolbarListInspectorAndRoundWithARingOnEachStop) {
    buildWithInspector();
    ASSERT_EQ(QApplication::focusWidget(), content->trafficListView()->table());

    const auto [forward, forwardUnringed] = walk(Qt::Key_Tab);
    EXPECT_EQ(forward, (QStringList{"list", "inspector", "rail", "sidebar", "toolbar", "list"}));
    EXPECT_TRUE(forwardUnringed.isEmpty()) << forwardUnringed.join(", ").toStdString();

    const auto [backward, backwardUnringed] = walk(Qt::Key_Backtab);
    EXPECT_EQ(backward, (QStringList{"list", "toolbar", "sidebar", "rail", "inspector", "list"}));
    EXPECT_TRUE(backwardUnringed.isEmpty()) << backwardUnringed.join(", ").toStdString();
}

TEST_F(KeyboardNavigationTest, TheRailAndTheToolbarAnswerReturnAndSpace) {
    buildWithInspector();
    auto* sidebar = static_cast<TrafficRail*>(content->trafficListView()->sidebar());
    NavigationManager& navigation = services.app.navigation();

    RailItemButton* mocks = sidebar->railButton(TrafficRailSection::mocks);
    mocks->setFocus(Qt::TabFocusReason);
    QTest::keyClick(mocks, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return navigation.trafficRailSection() == TrafficRailSection::mocks; }));
    RailItemButton* all = sidebar->railButton(TrafficRailSection::all);
    all->setFocus(Qt::TabFocusReason);
    QTest::keyClick(all, Qt::Key_Space);
    EXPECT_EQ(navigation.trafficRailSection(), TrafficRailSection::all);

    FilterManager& filters = services.app.sidebar().filters();
    ToolbarIconTextButton* errors = content->toolbar()->errorsButton();
    errors->setFocus(Qt::TabFocusReason);
    QTest::keyClick(errors, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return filters.filterType() == FilterManager::FilterType::errors; }));
    QTest::keyClick(errors, Qt::Key_Space);
    EXPECT_EQ(filters.filterType(), FilterManager::FilterType::all);
}

// An accent-filled button shows its ring as plainly as a plain one: it stands out from the blue as well as
// from the window around it.
TEST_F(KeyboardNavigationTest, AnAccentButtonShowsItsRingToo) {
    buildWithInspector();
    services.app.navigation().setTrafficRailSection(TrafficRailSection::blockList);
    settle();
    PillButton* add = nullptr;
    for (RailPanelHeader* header : content->findChildren<RailPanelHeader*>()) {
        if (header->isVisible() && header->addButton()->isVisible()) {
            add = header->addButton();
        }
    }
    ASSERT_NE(add, nullptr);
    // Reached with Tab, as a keyboard user gets there.
    if (QApplication::focusWidget() == add) {
        QTest::keyClick(add, Qt::Key_Backtab);
    }
    for (int press = 0; press < 80 && QApplication::focusWidget() != add; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), add);
    EXPECT_TRUE(ringShows(add));
}

// Return and Space press whichever button has the focus, not only the rail's and the toolbar's; Shift+F10
// opens the focused row's menu as the Menu key does.
TEST_F(KeyboardNavigationTest, ReturnPressesAnyFocusedButtonAndShiftF10OpensTheRowMenu) {
    buildWithInspector();
    auto* openInClient = content->findChild<QPushButton*>(QStringLiteral("openInApiClient"));
    ASSERT_NE(openInClient, nullptr);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        int clicks = 0;
        const auto counted = QObject::connect(openInClient, &QAbstractButton::clicked, [&] { ++clicks; });
        openInClient->setFocus(Qt::TabFocusReason);
        QTest::keyClick(openInClient, key);
        EXPECT_TRUE(waitUntil([&] { return clicks == 1; })) << int(key);
        QObject::disconnect(counted);
        QApplication::processEvents();
    }

    QTableView* table = content->trafficListView()->table();
    table->setFocus(Qt::TabFocusReason);
    QTest::keyClick(table, Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr;
    }));
    if (menu) {
        EXPECT_FALSE(menu->actions().isEmpty());
        menu->close();
    }
}

// Back from Settings with its Traffic button, the keyboard lands in the traffic view it shows: the section
// stays as it was and Tab moves on from there.
TEST_F(KeyboardNavigationTest, BackFromSettingsTheFocusIsInTheTrafficViewAndTabMoves) {
    buildWithInspector();
    NavigationManager& navigation = services.app.navigation();
    const TrafficRailSection section = navigation.trafficRailSection();
    navigation.setSelectedTab(1);
    settle();
    QPushButton* traffic = nullptr;
    for (QPushButton* button : content->findChildren<QPushButton*>()) {
        if (button->isVisible() && button->text().contains(QStringLiteral("Traffic")) &&
            button->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_1)) {
            traffic = button;
        }
    }
    ASSERT_NE(traffic, nullptr);
    traffic->setFocus(Qt::TabFocusReason);
    QTest::keyClick(traffic, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return navigation.selectedTab() == 0; }));
    settle();
    EXPECT_EQ(navigation.trafficRailSection(), section);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(focused->isVisible());
    EXPECT_TRUE(content->trafficWorkspace()->isAncestorOf(focused)) << focused->metaObject()->className();
    QTest::keyClick(focused, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), focused);
    EXPECT_TRUE(QApplication::focusWidget() && QApplication::focusWidget()->isVisible());
}
