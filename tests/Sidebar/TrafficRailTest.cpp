#include "Sidebar/PinnedGroups.h"
#include "Sidebar/Views/TrafficRail.h"
#include "Sidebar/Views/AllSectionPanelView.h"
#include "Sidebar/Views/PinnedRowButton.h"
#include "Sidebar/Views/RailItemButton.h"

#include "SidebarTestSupport.h"
#include "TrafficListTestSupport.h"

#include "Sidebar/SidebarServices.h"
#include "Widgets/SymbolIcons.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using S = TrafficRailSection;

class TrafficRailTest : public TrafficListFixture {
protected:
    void SetUp() override {
        TrafficListFixture::SetUp();
        services.app.navigation().setSelectedTab(0);
        services.app.navigation().setTrafficSectionPaneCollapsed(false);
        vm = &makeModel();
        sidebar =
            std::make_unique<TrafficRail>(sidebarServices(services.app, alerts), services.panels, selection);
    }
    void TearDown() override {
        sidebar.reset();
        proxy().setSimulatedLatency(0);
        proxy().setSimulatedPacketLoss(0);
        services.app.navigation().setSelectedTab(0);
        TrafficListFixture::TearDown();
    }
    NavigationManager& nav() { return services.app.navigation(); }

    // What the pinned list shows, top to bottom: "G name" for a group row, "  host" for an indented row.
    QStringList pinnedRows() {
        QStringList out;
        for (auto* row : sidebar->pinnedList()->findChildren<PinnedRowButton*>(Qt::FindDirectChildrenOnly)) {
            QString text = row->kind() == PinnedRowButton::Kind::group ? "G " + row->text() : row->text();
            if (row->isSelectedRow()) {
                text += " *";
            }
            out << text;
        }
        return out;
    }

    ScriptedAlerts alerts;
    TrafficListViewModel* vm = nullptr;
    std::unique_ptr<TrafficRail> sidebar;
};

TEST_F(TrafficRailTest, RailListsTheTenSectionsInOrder) {
    QStringList titles;
    for (const auto& item : sidebar->railItems()) {
        titles << item.title;
        EXPECT_TRUE(hasSymbol(item.symbol)) << item.symbol.toStdString();
    }
    EXPECT_EQ(titles, (QStringList{"Pinned", "All", "API Client", "SSL", "Mocks", "Rewrite", "Block",
                                   "Breakpoints", "Scripts", "Session"}));
    EXPECT_EQ(sidebar->findChild<QWidget*>("sidebarRail")->width(), 96);
    sidebar->selectRailSection(S::mocks);
    EXPECT_TRUE(sidebar->railButton(S::mocks)->isOn());
    EXPECT_FALSE(sidebar->railButton(S::all)->isOn());
}

TEST_F(TrafficRailTest, ChoosingASectionSetsNavigationAndSelection) {
    nav().setSelectedTab(1);
    selection.setSelectedPinnedGroup(QSet<QString>{"a.com"});
    services.app.sidebar().filters().setAppGroupFilter(AppGroupFilter{"Mail", std::nullopt});
    nav().setTrafficSectionPaneCollapsed(true);

    sidebar->selectRailSection(S::pinned);
    EXPECT_EQ(nav().trafficRailSection(), S::pinned);
    EXPECT_EQ(nav().selectedTab(), 0);
    EXPECT_FALSE(nav().isTrafficSectionPaneCollapsed());
    EXPECT_FALSE(selection.showAllEntries());
    EXPECT_TRUE(selection.selectedPinnedGroup().has_value());         // only SSL clears the group
    EXPECT_TRUE(services.app.sidebar().filters().appGroupFilter().has_value()); // Pinned keeps the app filter
    EXPECT_TRUE(sidebar->showsSectionPanel());

    sidebar->selectRailSection(S::all);
    EXPECT_TRUE(selection.showAllEntries());
    EXPECT_FALSE(services.app.sidebar().filters().appGroupFilter().has_value());
    EXPECT_TRUE(selection.selectedPinnedGroup().has_value());

    sidebar->selectRailSection(S::sslProxying);
    EXPECT_FALSE(selection.selectedPinnedGroup().has_value());
    EXPECT_FALSE(sidebar->showsSectionPanel());

    for (S section :
         {S::mocks, S::breakpoints, S::rewriteRules, S::blockList, S::scripts, S::postman, S::session}) {
        sidebar->selectRailSection(section);
        EXPECT_EQ(nav().trafficRailSection(), section);
        EXPECT_FALSE(sidebar->showsSectionPanel());
    }
}

TEST_F(TrafficRailTest, SyncLeavesSectionsWithTheirOwnPanelsAlone) {
    struct Case {
        S section;
        bool showAll;
        S expected;
    };
    const QList<Case> cases = {
        {S::pinned, true, S::all},
        {S::all, false, S::pinned},
        {S::rewriteRules, true, S::rewriteRules},
        {S::blockList, false, S::blockList},
        {S::sslProxying, false, S::sslProxying},
        {S::mocks, true, S::mocks},
        {S::postman, false, S::postman},
        {S::session, true, S::session},
    };
    for (const Case& c : cases) {
        selection.setShowAllEntries(!c.showAll);
        nav().setTrafficRailSection(c.section);
        selection.setShowAllEntries(c.showAll); // a change of show-all runs the sync
        EXPECT_EQ(nav().trafficRailSection(), c.expected) << int(c.section);
    }
    // Choosing Rewrite from the settings page stays on Rewrite.
    nav().setSelectedTab(1);
    EXPECT_EQ(nav().trafficRailSection(), S::pinned);
    EXPECT_FALSE(selection.showAllEntries());
    sidebar->selectRailSection(S::rewriteRules);
    EXPECT_EQ(nav().trafficRailSection(), S::rewriteRules);
    EXPECT_EQ(nav().selectedTab(), 0);
}

TEST_F(TrafficRailTest, ThrottleTitlesAndTooltips) {
    struct Case {
        qint64 latency;
        qint64 loss;
        QString title;
        QString tooltip;
    };
    const QList<Case> cases = {
        {0, 0, "Throttle", "Simulate slow networks (throttle)"},
        {30, 0, "WiFi", "Throttle: WiFi — click to change"},
        {30, 1, "Custom", "Throttle: Custom — click to change"},
        {0, 100, "100% Loss", "Throttle: 100% Loss — click to change"},
        {350, 2, "3G", "Throttle: 3G — click to change"},
    };
    for (const Case& c : cases) {
        proxy().setSimulatedLatency(c.latency);
        proxy().setSimulatedPacketLoss(c.loss);
        EXPECT_EQ(sidebar->throttleButton()->text(), c.title);
        EXPECT_EQ(sidebar->throttleButton()->toolTip(), c.tooltip);
        EXPECT_EQ(sidebar->throttleButton()->isOn(), c.latency > 0 || c.loss > 0);
    }
    // "Off" calls both setters, also when throttling is off already.
    CallLog log;
    sidebar->clearThrottle();
    EXPECT_EQ(log.callsTo("ostrevo_set_network_latency_ms").size(), 1u);
    EXPECT_EQ(log.callsTo("ostrevo_set_packet_loss_percent").size(), 1u);
}

// The throttle menu checks the choice in force, and only that one; custom values match no entry.
TEST_F(TrafficRailTest, ThrottleMenuChecksTheChoiceInForce) {
    struct Case {
        qint64 latency;
        qint64 loss;
        QStringList checked;
    };
    const QList<Case> cases = {
        {0, 0, {"Off"}},
        {30, 0, {"WiFi"}},
        {350, 2, {"3G"}},
        {0, 100, {"100% Loss"}},
        {30, 1, {}},
    };
    for (const Case& c : cases) {
        proxy().setSimulatedLatency(c.latency);
        proxy().setSimulatedPacketLoss(c.loss);
        QMenu menu;
        sidebar->fillThrottleMenu(&menu);
        QStringList checked;
        int entries = 0;
        for (QAction* action : menu.actions()) {
            if (action->isSeparator()) {
                continue;
            }
            ++entries;
            if (action->isChecked()) {
                checked << action->text();
            }
        }
        EXPECT_EQ(entries, 7) << c.latency << "/" << c.loss;
        EXPECT_EQ(checked, c.checked) << c.latency << "/" << c.loss;
    }
}

TEST_F(TrafficRailTest, PanelToggleAndHeaders) {
    sidebar->selectRailSection(S::pinned);
    EXPECT_EQ(sidebar->panelToggle()->toolTip(), "Hide panel");
    EXPECT_FALSE(sidebar->allAppsButton()->isVisibleTo(sidebar.get()));
    EXPECT_TRUE(sidebar->pinnedHeader()->isVisibleTo(sidebar.get()));
    sidebar->togglePanel();
    EXPECT_TRUE(nav().isTrafficSectionPaneCollapsed());
    EXPECT_EQ(sidebar->panelToggle()->toolTip(), "Show panel");
    EXPECT_FALSE(sidebar->showsSectionPanel());

    sidebar->selectRailSection(S::all);
    ASSERT_NE(sidebar->allSectionPanel(), nullptr);
    EXPECT_TRUE(sidebar->allAppsButton()->isVisibleTo(sidebar.get()));
    EXPECT_EQ(sidebar->allAppsButton()->font().weight(), QFont::DemiBold);
    services.app.sidebar().filters().setAppGroupFilter(AppGroupFilter{"Mail", std::nullopt});
    EXPECT_EQ(sidebar->allAppsButton()->font().weight(), QFont::Medium);
    sidebar->allAppsButton()->click();
    EXPECT_FALSE(services.app.sidebar().filters().appGroupFilter().has_value());
    // Leaving All drops the outline and its filter.
    services.app.sidebar().filters().setAppGroupFilter(AppGroupFilter{"Mail", std::nullopt});
    sidebar->selectRailSection(S::pinned);
    EXPECT_EQ(sidebar->allSectionPanel(), nullptr);
    EXPECT_FALSE(services.app.sidebar().filters().appGroupFilter().has_value());
}

PinnedPattern pinNamed(PinManager& pins, const QString& id, const QString& name, const QString& domain) {
    nlohmann::json reply{{"id", id.toStdString()},
                         {"name", name.toStdString()},
                         {"domain", domain.toStdString()},
                         {"created_at", 7}};
    FakeCore::instance().queueReply("ostrevo_pin_pattern", reply.dump());
    const auto before = pins.pinnedPatterns().size();
    EXPECT_TRUE(pins.pin(name, domain));
    EXPECT_TRUE(waitUntil([&] { return pins.pinnedPatterns().size() == before + 1; }));
    return pins.pinnedPatterns().last();
}

// A click on Pinned, All or SSL, from a collapsed pane with a pinned host and an app chosen: what the rail
// shows afterwards.
TEST_F(TrafficRailTest, ClickingATrafficSectionShowsItsPanelAndWhatItNarrowsTo) {
    pinNamed(services.app.sidebar().pins(), "1", "a.com", "a.com");
    sidebar->resize(400, 600);
    sidebar->show();
    struct Case {
        S section;
        bool panelShown;
        bool allAppsHeader;
        QStringList pinnedRows; // as pinnedRows() reads them; the list is only there beside Pinned
        bool appChosen;
    };
    const Case cases[] = {
        {S::pinned, true, false, {"a.com"}, true},
        {S::all, true, true, {}, false},
        {S::sslProxying, false, false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.section));
        sidebar->selectRailSection(S::mocks);
        nav().setTrafficSectionPaneCollapsed(true);
        selection.setSelectedPattern(services.app.sidebar().pins().pinnedPatterns().first());
        services.app.sidebar().filters().setAppGroupFilter(AppGroupFilter{"Mail", std::nullopt});

        sidebar->railButton(c.section)->click();
        QCoreApplication::processEvents();
        EXPECT_TRUE(sidebar->railButton(c.section)->isOn());
        EXPECT_EQ(sidebar->sectionPanel()->isVisible(), c.panelShown);
        EXPECT_EQ(sidebar->allAppsButton()->isVisible(), c.allAppsHeader);
        EXPECT_EQ(sidebar->pinnedHeader()->isVisible(), c.panelShown && !c.allAppsHeader);
        EXPECT_EQ(sidebar->pinnedList()->isVisible() ? pinnedRows() : QStringList(), c.pinnedRows);
        EXPECT_EQ(services.app.sidebar().filters().appGroupFilter().has_value(), c.appChosen);
    }
}

// A section an area adds later brings what choosing it does with its registration: a click on its button
// makes it the current section, then runs that, and only for that section.
TEST_F(TrafficRailTest, ASectionRegisteredWithItsOwnChoiceRunsItWhenClicked) {
    const TrafficRailSection later = services.panels.newSection();
    QList<TrafficRailSection> ranIn;
    ASSERT_TRUE(services.panels.registerPanel({later, QStringLiteral("Later"), QStringLiteral("list.bullet"),
                                               1000, [](QWidget* parent) { return new QWidget(parent); },
                                               [&] {
                                                   ranIn << nav().trafficRailSection();
                                                   nav().setTrafficSectionPaneCollapsed(true);
                                               }}));
    // The rail lists what is registered when it is made.
    sidebar.reset();
    sidebar =
        std::make_unique<TrafficRail>(sidebarServices(services.app, alerts), services.panels, selection);
    nav().setSelectedTab(1);

    sidebar->railButton(later)->click();
    EXPECT_EQ(ranIn, QList<TrafficRailSection>{later});
    EXPECT_TRUE(sidebar->railButton(later)->isOn());
    EXPECT_FALSE(sidebar->railButton(S::pinned)->isOn());
    EXPECT_EQ(nav().selectedTab(), 0);
    EXPECT_TRUE(nav().isTrafficSectionPaneCollapsed());

    sidebar->railButton(S::mocks)->click();
    sidebar->railButton(S::pinned)->click();
    EXPECT_EQ(ranIn.size(), 1);
    EXPECT_FALSE(nav().isTrafficSectionPaneCollapsed()); // Pinned's own choice still opens the pane
}

// The ink a header is drawn in: the grabbed pixel that differs most from its background.
QColor inkOf(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    const QColor background = image.pixelColor(0, 0);
    QColor ink = background;
    int best = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int distance = std::abs(c.lightness() - background.lightness());
            if (distance > best) {
                best = distance;
                ink = c;
            }
        }
    }
    return ink;
}

// A colour with opacity as it shows over the background.
int shownLightness(const QColor& color, const QColor& background) {
    const double a = color.alphaF();
    return int(std::lround(a * color.lightness() + (1 - a) * background.lightness()));
}

TEST_F(TrafficRailTest, HeadersAreDrawnInTheTextColoursNotADisabledGrey) {
    sidebar->resize(400, 500);
    sidebar->show();
    const QPalette palette = sidebar->palette();
    const QColor background = palette.color(QPalette::Window);
    const QColor primary = palette.color(QPalette::WindowText);
    QColor secondary = primary;
    secondary.setAlphaF(0.55f);

    struct Case {
        S section;
        std::optional<AppGroupFilter> filter;
        QColor expected;
    };
    const Case cases[] = {
        {S::all, std::nullopt, primary},
        {S::all, AppGroupFilter{"Mail", std::nullopt}, secondary},
        {S::pinned, std::nullopt, primary},
    };
    for (const Case& c : cases) {
        sidebar->selectRailSection(c.section);
        services.app.sidebar().filters().setAppGroupFilter(c.filter);
        QCoreApplication::processEvents();
        QWidget* header = c.section == S::all ? static_cast<QWidget*>(sidebar->allAppsButton())
                                              : static_cast<QWidget*>(sidebar->pinnedHeader());
        EXPECT_NEAR(inkOf(header).lightness(), shownLightness(c.expected, background), 24)
            << "section " << int(c.section) << (c.filter ? " with an app" : "");
    }
    services.app.sidebar().filters().setAppGroupFilter(std::nullopt);
}

// In a window too short for the rail, the rail scrolls and its scroll bar lies over its margin: every item
// keeps the width it has in a tall window, so a title such as "Breakpoints" is not cut.
TEST_F(TrafficRailTest, AScrollingRailKeepsItsItemsWholeWidth) {
    sidebar->resize(400, 900);
    sidebar->show();
    sidebar->selectRailSection(S::breakpoints);
    QCoreApplication::processEvents();
    auto* rail = sidebar->findChild<QScrollArea*>("sidebarRail");
    ASSERT_TRUE(rail);
    ASSERT_EQ(rail->verticalScrollBar()->maximum(), 0) << "a tall window shows the whole rail";
    const int fullWidth = sidebar->railButton(S::breakpoints)->width();

    sidebar->resize(400, 360);
    QCoreApplication::processEvents();
    ASSERT_GT(rail->verticalScrollBar()->maximum(), 0) << "a short window scrolls the rail";
    for (const auto& item : sidebar->railItems()) {
        EXPECT_EQ(sidebar->railButton(item.section)->width(), fullWidth) << item.title.toStdString();
    }
    auto* bar = rail->findChild<QScrollBar*>("overlayScrollBar");
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible()) << "the user sees the rail can scroll";
}

// A short window opens with the rail at its top ("Pinned" in sight) and scrolls only to bring the chosen
// section into view.
TEST_F(TrafficRailTest, AShortRailOpensAtItsTopAndKeepsTheChosenSectionInView) {
    nav().setTrafficRailSection(S::all);
    sidebar =
        std::make_unique<TrafficRail>(sidebarServices(services.app, alerts), services.panels, selection);
    sidebar->resize(400, 420);
    sidebar->show();
    auto* rail = sidebar->findChild<QScrollArea*>("sidebarRail");
    ASSERT_TRUE(rail);
    auto inSight = [&](S section) {
        QWidget* button = sidebar->railButton(section);
        const QRect shown(button->mapTo(rail->viewport(), QPoint(0, 0)), button->size());
        return rail->viewport()->rect().contains(shown);
    };
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    ASSERT_GT(rail->verticalScrollBar()->maximum(), 0) << "the window is short enough to scroll the rail";
    EXPECT_EQ(rail->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(inSight(S::pinned));
    EXPECT_TRUE(inSight(S::all));

    sidebar->selectRailSection(S::session);
    QCoreApplication::processEvents();
    EXPECT_TRUE(inSight(S::session));
    sidebar->resize(400, 380);
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(inSight(S::session)) << "a smaller window keeps the chosen section in view";
}

// The throttle menu opens beside the rail, level with its item, and never lies over the item it came from.
TEST_F(TrafficRailTest, TheThrottleMenuOpensBesideTheRail) {
    for (const int height : {900, 420}) {
        sidebar->resize(400, height);
        sidebar->move(0, 0);
        sidebar->show();
        QCoreApplication::processEvents();
        RailItemButton* item = sidebar->throttleButton();
        const QRect itemOnScreen(item->mapToGlobal(QPoint(0, 0)), item->size());
        const int railRight = sidebar->findChild<QWidget*>("sidebarRail")->mapToGlobal(QPoint(96, 0)).x();
        QRect menuOnScreen;
        QTimer::singleShot(0, [&] {
            if (QWidget* menu = QApplication::activePopupWidget()) {
                menuOnScreen = menu->geometry();
                menu->close();
            }
        });
        item->click();
        ASSERT_TRUE(menuOnScreen.isValid()) << "no menu opened";
        EXPECT_FALSE(menuOnScreen.intersects(itemOnScreen)) << "window height " << height;
        EXPECT_GE(menuOnScreen.left(), railRight);
    }
}

// With nothing pinned the Pinned column says what pinning is and how to pin, whole in its narrow width; the
// first pin replaces the words.
TEST_F(TrafficRailTest, AnEmptyPinnedColumnSaysHowToPin) {
    sidebar->resize(300, 600);
    sidebar->show();
    sidebar->selectRailSection(S::pinned);
    QCoreApplication::processEvents();
    auto* hint = sidebar->pinnedList()->findChild<QLabel*>(QStringLiteral("pinnedEmptyHint"));
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_TRUE(hint->text().contains(QStringLiteral("Pin Domain"))) << hint->text().toStdString();
    const QRect room = hint->contentsRect();
    const QRect needed = hint->fontMetrics().boundingRect(room, Qt::TextWordWrap, hint->text());
    EXPECT_LE(needed.height(), room.height()) << "the hint is cut";
    EXPECT_LE(needed.width(), room.width());

    pinNamed(services.app.sidebar().pins(), "1", "a.com", "a.com");
    QCoreApplication::processEvents();
    EXPECT_FALSE(sidebar->pinnedList()->findChild<QLabel*>(QStringLiteral("pinnedEmptyHint")));
    EXPECT_EQ(pinnedRows(), QStringList{"a.com"});
}

TEST_F(TrafficRailTest, AllAppsOutlineFillsThePaneToItsBottom) {
    sidebar->resize(400, 700);
    sidebar->show();
    sidebar->selectRailSection(S::all);
    QCoreApplication::processEvents();
    AllSectionPanelView* outline = sidebar->allSectionPanel();
    ASSERT_TRUE(outline);
    QWidget* pane = sidebar->findChild<QWidget*>(QStringLiteral("sectionPanel"));
    ASSERT_TRUE(pane);
    const QRect inPane(outline->mapTo(pane, QPoint(0, 0)), outline->size());
    EXPECT_GE(inPane.bottom(), pane->height() - 2)
        << "the outline ends " << pane->height() - inPane.bottom() << " points above the pane's bottom";
}

TEST_F(TrafficRailTest, PinnedListGroupsByName) {
    pinNamed(services.app.sidebar().pins(), "1", "a.com", "a.com");
    pinNamed(services.app.sidebar().pins(), "2", "Shop", "s.com");
    pinNamed(services.app.sidebar().pins(), "3", "b.com", "b.com");
    pinNamed(services.app.sidebar().pins(), "4", "b.com", "b.com");
    pinNamed(services.app.sidebar().pins(), "5", "shop", "t.com");
    pinNamed(services.app.sidebar().pins(), "6", "Shop", "u.com");
    EXPECT_EQ(pinnedRows(), (QStringList{"a.com", "G Shop", "s.com", "u.com", "G b.com", "b.com", "b.com",
                                         "G shop", "t.com"}));
}

TEST_F(TrafficRailTest, ClicksToggleSelectionInOrder) {
    const PinnedPattern a = pinNamed(services.app.sidebar().pins(), "1", "a.com", "a.com");
    pinNamed(services.app.sidebar().pins(), "2", "Shop", "s.com");
    pinNamed(services.app.sidebar().pins(), "3", "Other", "s.com");
    selection.setShowAllEntries(true);

    std::vector<std::string> order;
    QObject::connect(&selection, &PatternSelection::showAllEntriesChanged,
                     [&] { order.push_back("showAll"); });
    QObject::connect(&selection, &PatternSelection::selectedPatternChanged,
                     [&] { order.push_back("pattern"); });
    QObject::connect(&selection, &PatternSelection::selectedPinnedGroupChanged,
                     [&] { order.push_back("group"); });

    sidebar->togglePatternSelection(a, sidebar->isPatternSelected(a));
    EXPECT_EQ(order, (std::vector<std::string>{"showAll", "pattern", "group"}));
    EXPECT_FALSE(selection.showAllEntries());
    EXPECT_EQ(pinnedRows().first(), "a.com *");

    order.clear();
    const QSet<QString> shop{"s.com"};
    sidebar->toggleGroupSelection(shop, sidebar->isGroupSelected(shop));
    EXPECT_EQ(order, (std::vector<std::string>{"showAll", "pattern", "group"}));
    EXPECT_FALSE(selection.selectedPattern().has_value());
    // Two groups over the same hosts both show as selected.
    EXPECT_EQ(pinnedRows(), (QStringList{"a.com", "G Shop *", "s.com", "G Other *", "s.com"}));

    order.clear();
    sidebar->toggleGroupSelection(shop, true);
    EXPECT_EQ(order, (std::vector<std::string>{"showAll", "group"}));
    EXPECT_FALSE(selection.selectedPinnedGroup().has_value());
    // A pattern with the same id but other fields still counts as the selection.
    PinnedPattern sameId = a;
    sameId.domain = "elsewhere";
    selection.setSelectedPattern(sameId);
    EXPECT_TRUE(sidebar->isPatternSelected(a));
}

TEST_F(TrafficRailTest, UnpinAllGoesOnPastARefusal) {
    pinNamed(services.app.sidebar().pins(), "1", "Shop", "a.com");
    pinNamed(services.app.sidebar().pins(), "2", "Shop", "b.com");
    pinNamed(services.app.sidebar().pins(), "3", "Shop", "c.com");
    const QList<PinnedPattern> group = services.app.sidebar().pins().pinnedPatterns();
    selection.setSelectedPinnedGroup(PinnedGroups::domains(group));
    selection.setSelectedPattern(group[0]);
    FakeCore::instance().queueStatus("ostrevo_unpin_pattern", 0);
    FakeCore::instance().queueStatus("ostrevo_unpin_pattern", 7);
    FakeCore::instance().queueStatus("ostrevo_unpin_pattern", 0);
    CallLog log;
    sidebar->unpinAll(group, true);
    EXPECT_EQ(log.callsTo("ostrevo_unpin_pattern").size(), 3u);
    EXPECT_FALSE(selection.selectedPinnedGroup().has_value());
    EXPECT_TRUE(selection.selectedPattern().has_value()); // left alone
    ASSERT_TRUE(waitUntil([&] { return services.app.sidebar().pins().pinnedPatterns().size() == 1; }));
    EXPECT_EQ(services.app.sidebar().pins().pinnedPatterns().first().id, "2");
    // The remaining pattern is named after the app, not its host: still a group block.
    EXPECT_EQ(pinnedRows(), (QStringList{"G Shop", "b.com"}));
}

TEST_F(TrafficRailTest, UnpinOfTheSelectedPatternClearsItAtOnce) {
    const PinnedPattern a = pinNamed(services.app.sidebar().pins(), "1", "a.com", "a.com");
    selection.setSelectedPattern(a);
    FakeCore::instance().queueStatus("ostrevo_unpin_pattern", 3);
    sidebar->unpinPattern(a, true);
    EXPECT_FALSE(selection.selectedPattern().has_value());
    EXPECT_EQ(services.app.sidebar().pins().pinnedPatterns().size(), 1); // the core refused: the row stays
}

} // namespace
