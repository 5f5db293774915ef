#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "App/AppServices.h"
#include "Breakpoints/BreakpointBridge.h"
#include "Certificates/SslMitmRulesManager.h"
#include "CoreClient/CoreControls.h"
#include "LoopbackHttpOrigin.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainToolbar.h"
#include "Mapping/MapLocalManager.h"
#include "Navigation/EditorRouter.h"
#include "Navigation/NavigationManager.h"
#include "ProxyListening.h"
#include "Session/ProxyManager.h"
#include "ShownAppWindow.h"
#include "Sidebar/FilterManager.h"
#include "Sidebar/PinManager.h"
#include "Sidebar/SidebarAlerts.h"
#include "Sidebar/SidebarServices.h"
#include "TestSupport.h"
#include "TrafficFiles/TrafficFilesService.h"
#include "TrafficList/Model/TrafficListViewModel.h"
#include "TrafficList/Table/TrafficListTableView.h"
#include "TrafficList/Table/TrafficTableModel.h"
#include "TrafficList/TrafficListView.h"
#include "ostrevo_core.h"

#include <QHeaderView>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

// A loopback origin answering every request with 200 and a short body.
// Answers "ok" to every request.
class LoopbackOrigin : public LoopbackHttpOrigin {
public:
    LoopbackOrigin()
        : LoopbackHttpOrigin([](const QByteArray&) { return answer("ok", "Content-Type: text/plain\r\n"); }) {
    }
};

// One request through the proxy; true once the origin's answer came back.
bool fetchThroughProxy(const QByteArray& url, const QByteArray& hostHeader) {
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, ostrevo_get_port());
    if (!waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; })) {
        return false;
    }
    client.write("GET " + url + " HTTP/1.1\r\nHost: " + hostHeader +
                 "\r\nUser-Agent: curl/8.0\r\nConnection: close\r\n\r\n");
    QByteArray received;
    return waitUntil([&] {
        received += client.readAll();
        return received.endsWith("ok");
    });
}

QStringList urlsShown(const TrafficTableModel& model) {
    QStringList urls;
    for (int row = 0; row < model.rowCount(); ++row) {
        urls << model.data(model.index(row, trafficColumnIndex(TrafficColumn::url))).toString();
    }
    return urls;
}

} // namespace

TEST(MainWindowEndToEnd, CapturedRequestsAppearSortFilterAndSearch) {
    LoopbackOrigin origin;
    ASSERT_NE(origin.port(), 0);
    ShownAppWindow window;
    AppServices& services = window.services;
    ContentView& content = *window.content;

    ProxyManager& proxy = services.proxy();
    ASSERT_TRUE(proxyListening(proxy));
    EXPECT_TRUE(content.toolbar()->addressText().endsWith(":" + QString::number(ostrevo_get_port())));

    const QByteArray authority = "127.0.0.1:" + QByteArray::number(origin.port());
    const QString alpha = QString::fromLatin1("http://" + authority + "/alpha");
    const QString beta = QString::fromLatin1("http://" + authority + "/beta?q=1");
    ASSERT_TRUE(fetchThroughProxy(alpha.toLatin1(), authority));
    ASSERT_TRUE(fetchThroughProxy(beta.toLatin1(), authority));

    TrafficListTableView& table = *content.trafficListView()->table();
    TrafficTableModel& model = *table.trafficModel();
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList urls = urlsShown(model);
            return urls.contains(alpha) && urls.contains(beta);
        },
        20000))
        << urlsShown(model).join(", ").toStdString();
    EXPECT_FALSE(content.trafficListView()->showsEmptyState());

    // Two clicks on the Time header: ascending, then descending.
    table.horizontalHeader()->sectionClicked(trafficColumnIndex(TrafficColumn::time));
    table.horizontalHeader()->sectionClicked(trafficColumnIndex(TrafficColumn::time));
    ASSERT_TRUE(waitUntil([&] {
        return model.headerData(trafficColumnIndex(TrafficColumn::time), Qt::Horizontal).toString() ==
               QStringLiteral("Time \u2193");
    }));
    ASSERT_TRUE(waitUntil([&] {
        const QStringList urls = urlsShown(model);
        return urls.indexOf(beta) >= 0 && urls.indexOf(beta) < urls.indexOf(alpha);
    })) << urlsShown(model).join(", ").toStdString();

    // Errors only: both answers were 200, so nothing is left.
    services.sidebar().filters().setFilterType(FilterManager::FilterType::errors);
    ASSERT_TRUE(waitUntil([&] { return model.rowCount() == 0; }, 15000));
    EXPECT_TRUE(content.trafficListView()->showsEmptyState());
    services.sidebar().filters().setFilterType(FilterManager::FilterType::all);
    ASSERT_TRUE(waitUntil([&] { return urlsShown(model).contains(alpha); }, 15000));

    // The search narrows the list to the matching exchange.
    services.navigation().setTrafficSearchVisible(true);
    content.trafficListViewModel()->setSearchText(QStringLiteral("beta"));
    ASSERT_TRUE(waitUntil([&] { return urlsShown(model) == QStringList{beta}; }, 15000))
        << urlsShown(model).join(", ").toStdString();
    content.trafficListViewModel()->setSearchText(QString());
    ASSERT_TRUE(waitUntil([&] { return urlsShown(model).contains(alpha); }, 15000));

    proxy.stopProxy();
    EXPECT_TRUE(waitUntil([&] { return content.toolbar()->addressText() == "Not listening"; }));
}
