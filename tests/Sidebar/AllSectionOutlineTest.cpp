#include "Breakpoints/BreakpointsServices.h"
#include "Certificates/CertificatesServices.h"
#include "FakePlatform.h"
#include "Sidebar/AllAppsTreeModel.h"
#include "Sidebar/SidebarServices.h"
#include "Sidebar/Views/AllAppsOutlineDelegate.h"
#include "Sidebar/Views/AllSectionOutlineController.h"
#include "Sidebar/Views/AllSectionPanelView.h"
#include "Traffic/TrafficEntriesStore.h"

#include "SidebarTestSupport.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using A = OutlineMenuItem::Action;

class AllSectionOutlineTest : public ::testing::Test {
protected:
    void SetUp() override {
        services.initialise();
        controller = new AllSectionOutlineController(sidebarServices(services, alerts), store, &host);
    }

    AllAppsTreeModel& model() { return *controller->model(); }
    QTreeView& view() { return *controller->outlineView(); }
    QModelIndex app(int row) { return model().index(row, 0); }
    QModelIndex hostRow(int appRow, int row) { return model().index(row, 0, app(appRow)); }
    QStringList rows() {
        QStringList out;
        for (int i = 0; i < model().rowCount(); ++i) {
            out << model().data(app(i)).toString() + "(" +
                       QString::number(model().data(app(i), AllAppsTreeModel::CountRole).toInt()) + ")";
        }
        return out;
    }
    QModelIndexList selected() { return view().selectionModel()->selectedIndexes(); }
    std::optional<AppGroupFilter> filter() { return services.sidebar().filters().appGroupFilter(); }

    AppServices services{fakePlatform()};
    ScriptedAlerts alerts;
    TrafficEntriesStore store;
    QWidget host;
    AllSectionOutlineController* controller = nullptr;
};

const QList<AppGroup> twoApps = {{"Safari", {"a.com", "b.com"}}, {"Mail", {"m.com"}}};

TEST_F(AllSectionOutlineTest, FirstUpdateRunsAndAnUnchangedOneIsSkipped) {
    QSignalSpy resets(&model(), &QAbstractItemModel::modelReset);
    // The first update is not skipped, but with no groups and no rows there is nothing to reload.
    controller->applyGroups({}, std::nullopt);
    EXPECT_EQ(resets.count(), 0);
    controller->applyGroups(twoApps, std::nullopt);
    EXPECT_EQ(rows(), (QStringList{"Safari(2)", "Mail(1)"}));
    ASSERT_EQ(resets.count(), 1);

    QSignalSpy changed(&model(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model(), &QAbstractItemModel::rowsInserted);
    controller->applyGroups(twoApps, std::nullopt);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(inserted.count(), 0);

    // A new filter with the same groups only moves the selection.
    controller->applyGroups(twoApps, AppGroupFilter{"mail", std::nullopt});
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(changed.count(), 0);
    ASSERT_EQ(selected().size(), 1);
    EXPECT_EQ(selected().first(), app(1));
}

// Hosts are shortened in the middle only when they do not fit the row; the scroller takes none of its width.
TEST_F(AllSectionOutlineTest, HostsAreShortenedOnlyWhenTheyDoNotFit) {
    const QString longHost = QStringLiteral("very-long-subdomain.staging.eu-west-1.example.com");
    QList<AppGroup> groups = {{"curl", {"g180.localhost", "127.0.0.1:8080", longHost}}};
    for (int i = 0; i < 60; ++i) {
        groups.append({QStringLiteral("App %1").arg(i), {QStringLiteral("h%1.test").arg(i)}});
    }
    controller->applyGroups(groups, std::nullopt);
    // The panel beside the rail at the sidebar's ideal width of 252, with a list long enough to scroll.
    host.resize(252 - 96 - 1, 500);
    view().resize(host.size());
    host.show();
    view().expand(app(0));
    QCoreApplication::processEvents();
    ASSERT_GT(view().verticalScrollBar()->maximum(), 0) << "the list scrolls";
    struct Case {
        int row;
        bool cut;
    };
    for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}}) {
        const QModelIndex index = hostRow(0, c.row);
        QStyleOptionViewItem option;
        option.initFrom(view().viewport());
        option.rect = view().visualRect(index);
        const QString whole = index.data().toString();
        const QString shown = AllAppsOutlineDelegate::shownText(option, index);
        if (c.cut) {
            EXPECT_NE(shown, whole);
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << qPrintable(shown);
            EXPECT_TRUE(whole.startsWith(shown.section(QChar(0x2026), 0, 0)));
            EXPECT_TRUE(whole.endsWith(shown.section(QChar(0x2026), 1)));
        } else {
            EXPECT_EQ(shown, whole) << "row " << option.rect.width() << " wide";
        }
        EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), whole);
    }
}

// The badge beside an app counts its hosts, not its requests; hovering the row says which.
TEST_F(AllSectionOutlineTest, AnAppRowSaysItsBadgeCountsHosts) {
    controller->applyGroups(twoApps, std::nullopt);
    EXPECT_EQ(app(0).data(Qt::ToolTipRole).toString(), QString::fromUtf8("Safari \u00B7 2 hosts"));
    EXPECT_EQ(app(1).data(Qt::ToolTipRole).toString(), QString::fromUtf8("Mail \u00B7 1 host"));
    EXPECT_EQ(app(0).data(Qt::AccessibleTextRole).toString(), app(0).data(Qt::ToolTipRole).toString());
}

TEST_F(AllSectionOutlineTest, NewAppRebuildsAndKeepsExpansionByKey) {
    controller->applyGroups(twoApps, std::nullopt);
    view().expand(app(1)); // Mail
    const AppGroupNode* mail = model().appNode(app(1));
    QSignalSpy resets(&model(), &QAbstractItemModel::modelReset);
    controller->applyGroups({{"Maps", {"x.com"}}, {"SAFARI", {"a.com", "b.com"}}, {"Mail", {"m.com"}}},
                            std::nullopt);
    EXPECT_EQ(resets.count(), 1);
    // A case change of a known app keeps its node and its first spelling.
    EXPECT_EQ(rows(), (QStringList{"Maps(1)", "Safari(2)", "Mail(1)"}));
    EXPECT_EQ(model().appNode(app(2)), mail);
    EXPECT_TRUE(view().isExpanded(app(2)));
    EXPECT_FALSE(view().isExpanded(app(1)));
    // Apps that left are dropped from the pool.
    controller->applyGroups({{"Mail", {"m.com"}}}, std::nullopt);
    EXPECT_EQ(model().nodePool().keys(), QStringList{"mail"});
}

TEST_F(AllSectionOutlineTest, NewHostReloadsOnlyItsApp) {
    controller->applyGroups(twoApps, std::nullopt);
    view().expand(app(0));
    const HostNode* aNode = model().hostNode(hostRow(0, 0));
    QSignalSpy resets(&model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model(), &QAbstractItemModel::dataChanged);

    // Expanded app: its children gain the new host in group order.
    controller->applyGroups({{"Safari", {"a.com", "b.com", "c.com"}}, {"Mail", {"m.com"}}}, std::nullopt);
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(0).value<QModelIndex>(), app(0));
    EXPECT_EQ(model().rowCount(app(0)), 3);
    EXPECT_EQ(model().data(hostRow(0, 2)).toString(), "c.com");
    EXPECT_EQ(model().hostNode(hostRow(0, 0)), aNode); // host rows keep their identity
    EXPECT_TRUE(view().isExpanded(app(0)));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>(), app(0));

    // Collapsed app: only its row changes (the badge shows the new count).
    controller->applyGroups({{"Safari", {"a.com", "b.com", "c.com"}}, {"Mail", {"m.com", "n.com"}}},
                            std::nullopt);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).value<QModelIndex>(), app(1));
    EXPECT_EQ(rows(), (QStringList{"Safari(3)", "Mail(2)"}));
}

TEST_F(AllSectionOutlineTest, SyncSelectionFollowsTheFilter) {
    controller->applyGroups(twoApps, std::nullopt);
    struct Step {
        const char* what;
        std::optional<AppGroupFilter> filter;
        std::optional<std::pair<int, int>> expected; // app row, host row (-1 for the app itself)
    };
    const QList<Step> steps = {
        {"app, any case", AppGroupFilter{"SAFARI", std::nullopt}, std::pair{0, -1}},
        {"unknown app keeps the selection", AppGroupFilter{"Maps", std::nullopt}, std::pair{0, -1}},
        {"host under a collapsed app keeps the selection", AppGroupFilter{"Mail", "m.com"}, std::pair{0, -1}},
        {"no filter clears", std::nullopt, std::nullopt},
    };
    for (const Step& step : steps) {
        controller->syncSelection(step.filter);
        if (!step.expected) {
            EXPECT_TRUE(selected().isEmpty()) << step.what;
            continue;
        }
        ASSERT_EQ(selected().size(), 1) << step.what;
        const QModelIndex want = step.expected->second < 0
                                     ? app(step.expected->first)
                                     : hostRow(step.expected->first, step.expected->second);
        EXPECT_EQ(selected().first(), want) << step.what;
    }
    view().expand(app(1));
    controller->syncSelection(AppGroupFilter{"mail", "m.com"});
    ASSERT_EQ(selected().size(), 1);
    EXPECT_EQ(selected().first(), hostRow(1, 0));
}

TEST_F(AllSectionOutlineTest, ClicksToggleExpansionAndTheFilter) {
    controller->applyGroups(twoApps, std::nullopt);
    // A collapsed app clicked twice: expand and filter, then collapse and clear.
    controller->rowClicked(app(0));
    EXPECT_TRUE(view().isExpanded(app(0)));
    EXPECT_EQ(filter(), (AppGroupFilter{"Safari", std::nullopt}));
    controller->rowClicked(app(0));
    EXPECT_FALSE(view().isExpanded(app(0)));
    EXPECT_EQ(filter(), std::nullopt);

    view().expand(app(0));
    controller->rowClicked(hostRow(0, 1));
    EXPECT_EQ(filter(), (AppGroupFilter{"Safari", "b.com"}));
    // The host that is the filter, clicked again, widens to its app.
    controller->rowClicked(hostRow(0, 1));
    EXPECT_EQ(filter(), (AppGroupFilter{"Safari", std::nullopt}));
    controller->rowClicked(hostRow(0, 0));
    // An app clicked while one of its hosts is the filter becomes the filter alone.
    controller->rowClicked(app(0));
    EXPECT_EQ(filter(), (AppGroupFilter{"Safari", std::nullopt}));
    controller->rowClicked(QModelIndex());
    EXPECT_EQ(filter(), (AppGroupFilter{"Safari", std::nullopt}));
}

QStringList titles(const QList<OutlineMenuItem>& items) {
    QStringList out;
    for (const auto& item : items) {
        out << (item.separator ? QStringLiteral("---") : item.title);
    }
    return out;
}

TEST(OutlineMenu, ItemsFollowThePartialStateOfTheApp) {
    AppGroupNode node("shop", "Shop", {"a.com", "b.com"});
    AppGroupNode empty("none", "None", {});
    auto onlyA = [](const QString& h) { return h == "a.com"; };
    auto none = [](const QString&) { return false; };
    auto all = [](const QString&) { return true; };
    struct Case {
        const char* what;
        QList<OutlineMenuItem> items;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"partly intercepted, partly pinned, breakpoints nowhere",
         AllSectionOutlineController::menuItems(&node, std::nullopt, onlyA, {"b.com", "A.COM"}, none),
         {"Enable SSL Proxying for All Domains", "Disable SSL Proxying for All Domains", "---",
          "Pin All Domains", "Unpin All Domains", "---", "Enable BreakPoint for all Domains", "---",
          "Export App Group as API Client Collection"}},
        {"everything on",
         AllSectionOutlineController::menuItems(&node, std::nullopt, all, {"a.com", "b.com"}, all),
         {"Disable SSL Proxying for All Domains", "---", "Unpin All Domains", "---",
          "Disable BreakPoint for all Domains", "---", "Export App Group as API Client Collection"}},
        {"app without hosts", AllSectionOutlineController::menuItems(&empty, std::nullopt, all, {}, all), {}},
        {"host, nothing on",
         AllSectionOutlineController::menuItems(nullptr, QString("b.com"), onlyA, {}, none),
         {"Enable SSL Proxying for b.com", "---", "Pin b.com", "---", "Enable BreakPoint for b.com"}},
        {"host, everything on",
         AllSectionOutlineController::menuItems(nullptr, QString("a.com"), onlyA, {"a.com"}, all),
         {"Disable SSL Proxying for a.com", "---", "Unpin a.com", "---", "Disable BreakPoint for a.com"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(titles(c.items), c.expected) << c.what;
    }
    const auto items = AllSectionOutlineController::menuItems(&node, std::nullopt, onlyA, {}, none);
    EXPECT_EQ(items.first().action, A::enableSslForGroup);
    EXPECT_EQ(std::get<AppGroupNode*>(items.first().represented), &node);
    const auto hostItems = AllSectionOutlineController::menuItems(nullptr, QString("b.com"), onlyA, {}, none);
    EXPECT_EQ(hostItems[2].action, A::pinHost);
    EXPECT_EQ(std::get<QString>(hostItems[2].represented), "b.com");
}

TEST_F(AllSectionOutlineTest, ContextMenuIsEmptyOffTheRows) {
    controller->applyGroups({{"Empty", {}}}, std::nullopt);
    EXPECT_TRUE(controller->buildContextMenu(QModelIndex()).isEmpty());
    EXPECT_TRUE(controller->buildContextMenu(app(0)).isEmpty());
}

TEST_F(AllSectionOutlineTest, GroupActionsReachTheRules) {
    controller->applyGroups({{"Shop", {"a.com", "b.com"}}}, std::nullopt);
    AppGroupNode* node = model().appNode(app(0));
    SslMitmRulesManager& ssl = services.certificates().interception();
    ssl.setPatterns({"a.com"});
    controller->perform({"", A::enableSslForGroup, node});
    EXPECT_TRUE(ssl.isSslMitmEnabled("a.com"));
    EXPECT_TRUE(ssl.isSslMitmEnabled("b.com"));
    controller->perform({"", A::disableSslForGroup, node});
    EXPECT_FALSE(ssl.isSslMitmEnabled("a.com"));
    EXPECT_FALSE(ssl.isSslMitmEnabled("b.com"));

    // Breakpoint rules go to the core, which echoes them back later; the calls are what is seen here.
    CallLog log;
    controller->perform({"", A::enableBreakPointForGroup, node});
    std::vector<std::string> added;
    for (const auto& call : log.callsTo("ostrevo_add_breakpoint_rule")) {
        const auto rule = nlohmann::json::parse(call.args.at(0).value_or("{}"));
        added.push_back(rule.value("name", "") + " @ " + rule["conditions"].value("host", ""));
    }
    EXPECT_EQ(added, (std::vector<std::string>{"Shop: a.com @ a.com", "Shop: b.com @ b.com"}));

    BreakpointRule onA;
    onA.id = "R-a";
    onA.isEnabled = true;
    onA.conditions.host = "a.com";
    BreakpointRule onB = onA;
    onB.id = "R-b";
    onB.conditions.host = "b.com";
    services.breakpoints().bridge().replaceRules({onA, onB});
    CallLog removeLog;
    controller->perform({"", A::disableBreakPointForHost, QString("a.com")});
    // The wrong kind of represented object does nothing.
    controller->perform({"", A::disableBreakPointForGroup, QString("b.com")});
    const auto removed = removeLog.callsTo("ostrevo_remove_breakpoint_rule");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].args.at(0), std::optional<std::string>("R-a"));
}

// Needs SslMitmRulesManager::enableSslForHost to keep an all-except list (drop only the host's exclusion).
TEST_F(AllSectionOutlineTest, EnablingAnAppInAllExceptModeOnlyDropsItsExclusions) {
    controller->applyGroups({{"Shop", {"a.com"}}}, std::nullopt);
    SslMitmRulesManager& ssl = services.certificates().interception();
    ssl.setMode(SslMitmRulesManager::Mode::allExceptPatterns);
    ssl.setPatterns({"a.com", "*.a.com", "other.com"});
    controller->perform({"", A::enableSslForGroup, model().appNode(app(0))});
    EXPECT_EQ(ssl.mode(), SslMitmRulesManager::Mode::allExceptPatterns);
    EXPECT_EQ(ssl.patterns(), (QStringList{"*.a.com", "other.com"}));
}

TEST_F(AllSectionOutlineTest, PinGroupPinsOnlyUnpinnedHostsUnderTheAppName) {
    const PinnedPattern b = pinPattern(services.sidebar().pins(), "P-b", "b.com");
    // Differs only in case: does not make b.com... nor a.com pinned.
    pinPattern(services.sidebar().pins(), "P-B", "B.COM");
    controller->applyGroups({{"Shop", {"a.com", "b.com"}}}, std::nullopt);
    CallLog log;
    FakeCore::instance().queueReply("ostrevo_pin_pattern",
                                    R"({"id":"P-a","name":"Shop","domain":"a.com","created_at":1})");
    controller->perform({"", A::pinGroup, model().appNode(app(0))});
    const auto pins = log.callsTo("ostrevo_pin_pattern");
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0].args.at(0), std::optional<std::string>("Shop"));
    EXPECT_EQ(pins[0].args.at(1), std::optional<std::string>("a.com"));
    ASSERT_TRUE(waitUntil([&] { return services.sidebar().pins().pinnedPatterns().size() == 3; }));

    // Unpinning the app removes every pattern of its hosts, also those pinned one host at a time.
    pinPattern(services.sidebar().pins(), "P-b2", "b.com");
    CallLog unpinLog;
    controller->perform({"", A::unpinGroup, model().appNode(app(0))});
    std::vector<std::string> unpinned;
    for (const auto& call : unpinLog.callsTo("ostrevo_unpin_pattern")) {
        unpinned.push_back(call.args.at(0).value_or(""));
    }
    EXPECT_EQ(unpinned, (std::vector<std::string>{"P-b", "P-a", "P-b2"}));
    Q_UNUSED(b);
}

TEST_F(AllSectionOutlineTest, HostPinActionsUseTheHostAsNameAndTheFirstPattern) {
    pinPattern(services.sidebar().pins(), "P-1", "a.com");
    pinPattern(services.sidebar().pins(), "P-2", "a.com");
    CallLog log;
    controller->perform({"", A::unpinHost, QString("a.com")});
    const auto unpins = log.callsTo("ostrevo_unpin_pattern");
    ASSERT_EQ(unpins.size(), 1u);
    EXPECT_EQ(unpins[0].args.at(0), std::optional<std::string>("P-1"));
    FakeCore::instance().queueReply("ostrevo_pin_pattern",
                                    R"({"id":"P-3","name":"c.com","domain":"c.com","created_at":1})");
    controller->perform({"", A::pinHost, QString("c.com")});
    const auto pins = log.callsTo("ostrevo_pin_pattern");
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0].args.at(0), std::optional<std::string>("c.com"));
    EXPECT_EQ(pins[0].args.at(1), std::optional<std::string>("c.com"));
    ASSERT_TRUE(waitUntil([&] { return services.sidebar().pins().pinnedPatterns().last().id == "P-3"; }));
}

TEST_F(AllSectionOutlineTest, PanelFeedsGroupsAndClearsTheFilterWhenItGoes) {
    store.setEntries({appEntry("Safari", "a.com"), appEntry("Mail", "m.com"), appEntry("safari", "b.com")});
    auto* panel = new AllSectionPanelView(sidebarServices(services, alerts), store, &host, 10);
    AllAppsTreeModel& panelModel = *panel->controller().model();
    ASSERT_TRUE(waitUntil([&] { return panelModel.rowCount() == 2; }));
    EXPECT_EQ(panelModel.data(panelModel.index(0, 0)).toString(), "Safari");
    EXPECT_EQ(panelModel.rowCount(panelModel.index(0, 0)), 2);
    services.sidebar().filters().setAppGroupFilter(AppGroupFilter{"Mail", std::nullopt});
    EXPECT_EQ(panel->controller().outlineView()->selectionModel()->selectedIndexes().value(0),
              panelModel.index(1, 0));
    delete panel;
    EXPECT_EQ(filter(), std::nullopt);
}

} // namespace
