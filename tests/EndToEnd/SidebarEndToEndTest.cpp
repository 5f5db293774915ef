#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "App/AppServices.h"
#include "Breakpoints/BreakpointBridge.h"
#include "Certificates/SslMitmRulesManager.h"
#include "CoreClient/CoreControls.h"
#include "LoopbackHttpOrigin.h"
#include "MainWindow/ContentView.h"
#include "Mapping/MapLocalManager.h"
#include "Navigation/EditorRouter.h"
#include "Navigation/NavigationManager.h"
#include "ProxyListening.h"
#include "Session/ProxyManager.h"
#include "ShownAppWindow.h"
#include "Sidebar/AllAppsTreeModel.h"
#include "Sidebar/AppGroupsModel.h"
#include "Sidebar/FilterManager.h"
#include "Sidebar/PatternSelection.h"
#include "Sidebar/PinManager.h"
#include "Sidebar/PinnedGroups.h"
#include "Sidebar/SidebarAlerts.h"
#include "Sidebar/SidebarServices.h"
#include "Sidebar/Views/AllSectionOutlineController.h"
#include "Sidebar/Views/AllSectionPanelView.h"
#include "Sidebar/Views/TrafficRail.h"
#include "TestSupport.h"
#include "TrafficFiles/TrafficFilesService.h"
#include "TrafficList/Model/TrafficListViewModel.h"
#include "TrafficList/Table/TrafficListTableView.h"
#include "TrafficList/Table/TrafficTableModel.h"
#include "TrafficList/TrafficListView.h"
#include "ostrevo_core.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// Answers "ok" to every request.
class TinyOrigin : public LoopbackHttpOrigin {
public:
    TinyOrigin() : LoopbackHttpOrigin([](const QByteArray&) { return answer("ok"); }) {}
};

bool fetch(const QByteArray& url, const QByteArray& host, const QByteArray& extraHeaders) {
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, ostrevo_get_port());
    if (!waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; })) {
        return false;
    }
    client.write("GET " + url + " HTTP/1.1\r\nHost: " + host + "\r\n" + extraHeaders +
                 "Connection: close\r\n\r\n");
    QByteArray received;
    return waitUntil([&] {
        received += client.readAll();
        return received.endsWith("ok");
    });
}

QStringList outlineRows(const AllAppsTreeModel& model) {
    QStringList rows;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex app = model.index(i, 0);
        QStringList hosts;
        for (int h = 0; h < model.rowCount(app); ++h) {
            hosts << model.data(model.index(h, 0, app)).toString();
        }
        rows << model.data(app).toString() + "[" + hosts.join(",") + "]";
    }
    return rows;
}

} // namespace

TEST(SidebarEndToEnd, AppsAndHostsFromRealTrafficNarrowTheTableAndPin) {
    TinyOrigin origin;
    ASSERT_NE(origin.port(), 0);
    ShownAppWindow window;
    AppServices& services = window.services;
    ContentView& content = *window.content;
    ProxyManager& proxy = services.proxy();
    ASSERT_TRUE(proxyListening(proxy));

    const QByteArray port = QByteArray::number(origin.port());
    const QByteArray loopback = "127.0.0.1:" + port;
    const QByteArray localhost = "localhost:" + port;
    ASSERT_TRUE(
        fetch("http://" + loopback + "/a", loopback, "User-Agent: okhttp/4\r\nx-app-name: SideAlpha\r\n"));
    ASSERT_TRUE(
        fetch("http://" + localhost + "/b", localhost, "User-Agent: okhttp/4\r\nx-app-name: SideAlpha\r\n"));
    ASSERT_TRUE(fetch("http://" + loopback + "/c", loopback, "User-Agent: SideBeta/2.0\r\n"));

    auto* sidebar = content.findChild<TrafficRail*>();
    ASSERT_NE(sidebar, nullptr);
    sidebar->selectRailSection(TrafficRailSection::all);
    ASSERT_NE(sidebar->allSectionPanel(), nullptr);
    AllSectionOutlineController& outline = sidebar->allSectionPanel()->controller();
    AllAppsTreeModel& model = *outline.model();
    TrafficTableModel& table = *content.trafficListView()->table()->trafficModel();

    // The engine of this process may still hold exchanges of earlier tests: wait for this test's own three.
    const auto holdsOwnExchanges = [&] {
        int own = 0;
        for (const TrafficRow& entry : proxy.trafficStore().entries()) {
            own += entry.request.url.startsWith("http://" + QString::fromLatin1(loopback)) ||
                           entry.request.url.startsWith("http://" + QString::fromLatin1(localhost))
                       ? 1
                       : 0;
        }
        return own == 3;
    };
    // The outline shows what the app grouping makes of the captured exchanges, after its quiet period.
    const auto expected = [&] {
        QStringList rows;
        for (const AppGroup& group : AppGroupsModel::computeAppGroups(proxy.trafficStore().entries())) {
            rows << group.app + "[" + group.hosts.join(",") + "]";
        }
        return rows;
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList rows = expected();
            return holdsOwnExchanges() && !rows.isEmpty() && outlineRows(model) == rows &&
                   table.rowCount() >= 3;
        },
        20000))
        << outlineRows(model).join(" ").toStdString() << " / " << expected().join(" ").toStdString();
    // The core names the client by its process when it can find it (here: this very test), else the headers
    // decide; the outline shows whatever the grouping makes of that.
    QString appName;
    for (const TrafficRow& entry : proxy.trafficStore().entries()) {
        if (entry.request.path == "/b" || entry.request.url.endsWith("/b")) {
            appName = entry.clientName();
        }
    }
    ASSERT_FALSE(appName.isEmpty());
    int alphaRow = -1;
    for (int i = 0; i < model.rowCount(); ++i) {
        if (model.data(model.index(i, 0)).toString() == appName) {
            alphaRow = i;
        }
    }
    ASSERT_GE(alphaRow, 0) << appName.toStdString();
    const QStringList alphaHosts = outline.model()->appNode(model.index(alphaRow, 0))->hosts();
    ASSERT_FALSE(alphaHosts.isEmpty()) << outlineRows(model).join(" ").toStdString();
    int ofApp = 0;
    int onAlphaHosts = 0;
    for (const TrafficRow& entry : proxy.trafficStore().entries()) {
        ofApp += entry.clientName().compare(appName, Qt::CaseInsensitive) == 0 ? 1 : 0;
        onAlphaHosts += alphaHosts.contains(entry.host) ? 1 : 0;
    }

    // Clicking the app narrows the table to its exchanges, and one of its hosts narrows it further.
    const int before = table.rowCount();
    outline.rowClicked(model.index(alphaRow, 0));
    EXPECT_EQ(services.sidebar().filters().appGroupFilter(), (AppGroupFilter{appName, std::nullopt}));
    ASSERT_TRUE(waitUntil([&] { return table.rowCount() == ofApp; }, 15000))
        << before << " -> " << table.rowCount();
    const QString firstHost = alphaHosts.first();
    int onFirstHost = 0;
    for (const TrafficRow& entry : proxy.trafficStore().entries()) {
        onFirstHost +=
            entry.host == firstHost && entry.clientName().compare(appName, Qt::CaseInsensitive) == 0 ? 1 : 0;
    }
    outline.rowClicked(model.index(0, 0, model.index(alphaRow, 0)));
    EXPECT_EQ(services.sidebar().filters().appGroupFilter(), (AppGroupFilter{appName, firstHost}));
    ASSERT_TRUE(waitUntil([&] { return table.rowCount() == onFirstHost; }, 15000)) << table.rowCount();

    // Pin All Domains: a group named after the app in the pinned list, known to the core's filter state.
    const QList<OutlineMenuItem> menu = outline.buildContextMenu(model.index(alphaRow, 0));
    const auto pinItem = std::find_if(menu.begin(), menu.end(), [](const OutlineMenuItem& item) {
        return item.title == "Pin All Domains";
    });
    ASSERT_NE(pinItem, menu.end());
    outline.perform(*pinItem);
    PinManager& pins = services.sidebar().pins();
    ASSERT_TRUE(waitUntil(
        [&] { return PinnedGroups::members(pins.pinnedPatterns(), appName).size() == alphaHosts.size(); }));
    // Choosing the group in the pinned list goes to the core with the filter state; its answer fills the
    // table with every exchange on the group's hosts.
    services.sidebar().filters().setAppGroupFilter(std::nullopt);
    sidebar->selectRailSection(TrafficRailSection::pinned);
    const QList<PinnedPattern> group = PinnedGroups::members(pins.pinnedPatterns(), appName);
    sidebar->toggleGroupSelection(PinnedGroups::domains(group), false);
    EXPECT_FALSE(content.trafficListViewModel()->patternSelection().showAllEntries());
    ASSERT_TRUE(waitUntil([&] { return table.rowCount() == onAlphaHosts; }, 15000)) << table.rowCount();
    sidebar->unpinAll(group, true);
    ASSERT_TRUE(waitUntil([&] { return pins.pinnedPatterns().isEmpty(); }));
}
