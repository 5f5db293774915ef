#include "MainWindowViewsTest.h"

#include "Inspector/Views/TrafficDetailViewInline.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainToolbar.h"
#include "Sidebar/SidebarServices.h"
#include "Sidebar/Views/RailItemButton.h"
#include "Sidebar/Views/TrafficRail.h"
#include "TrafficList/Table/TrafficListTableView.h"
#include "TrafficList/Table/TrafficTableModel.h"
#include "TrafficList/TrafficListView.h"
#include "Widgets/FocusRing.h"
#include "Widgets/ToolbarStyles.h"

#include <QApplication>
#include <QImage>
#include <QTest>

namespace {

class KeyboardNavigationTest : public MainWindowViewsTest {
protected:
    // The window with two exchanges, the second selected and its inspector open, the list focused as a click
    // on a row leaves it.
    ContentView& buildWithInspector() {
        ContentView& view = build();
        ring = FocusRing::install(&view);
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

    // The ring is drawn in the highlight colour along the focused control's top edge.
    bool ringShows(QWidget* focused) const {
        if (ring->target() != focused || !ring->isVisible()) {
            return false;
        }
        const QRect frame(focused->mapTo(content.get(), QPoint(0, 0)), focused->size());
        const QImage shot = content->grab().toImage();
        const QColor highlight = ring->palette().color(QPalette::Active, QPalette::Highlight);
        const QColor drawn = shot.pixelColor(frame.center().x(), frame.top() + 1);
        return std::abs(drawn.red() - highlight.red()) < 24 &&
               std::abs(drawn.green() - highlight.green()) < 24 &&
               std::abs(drawn.blue() - highlight.blue()) < 24;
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
