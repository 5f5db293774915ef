// Prints "<name> <value> <unit>" lines:
//   sidebar_group_100k          computeAppGroups over 100,000 exchanges of 50 apps and 2,000 hosts, the apps
//                               named by app name, user agent or "x-app-name"; median of 11
//   sidebar_outline_one_host    applyGroups after one new host in one app among 200 apps (no full reload);
//                               median of 101
//   sidebar_outline_rebuild     applyGroups for 200 apps x 200 hosts into an empty outline (full rebuild);
//                               median of 11

#include "FakeCore.h"

#include "Breakpoints/BreakpointBridge.h"
#include "Certificates/SslMitmRulesManager.h"
#include "FakePlatform.h"
#include "Navigation/NavigationManager.h"
#include "Platform/Scheduler.h"
#include "Session/ProxyManager.h"
#include "Sidebar/AllAppsTreeModel.h"
#include "Sidebar/AppGroupsModel.h"
#include "Sidebar/FilterManager.h"
#include "Sidebar/PinManager.h"
#include "Sidebar/SidebarAlerts.h"
#include "Sidebar/Views/AllSectionOutlineController.h"
#include "Traffic/EntryReader.h"
#include "Traffic/TrafficEntriesStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

TrafficEntry benchEntry(int i) {
    TrafficEntry entry;
    entry.id = QString::number(i);
    const int app = (i * 7) % 50;
    entry.host = QStringLiteral("h%1.app%2.example").arg((i / 50) % 40).arg(app);
    entry.scheme = QStringLiteral("https");
    entry.request.method = QStringLiteral("GET");
    entry.request.path = QStringLiteral("/v1/items/%1").arg(i);
    switch (app % 3) {
    case 0:
        entry.appName = QStringLiteral("App %1").arg(app);
        break;
    case 1:
        entry.request.headers.insert(QStringLiteral("User-Agent"),
                                     QStringLiteral("Agent%1/2.0 (X11)").arg(app));
        break;
    default:
        entry.request.headers.insert(QStringLiteral("User-Agent"), QStringLiteral("okhttp/4"));
        entry.request.headers.insert(QStringLiteral("x-app-name"), QStringLiteral("Named %1").arg(app));
        break;
    }
    return entry;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QList<AppGroup> manyApps(int apps, int hosts) {
    QList<AppGroup> groups;
    for (int a = 0; a < apps; ++a) {
        AppGroup group{QStringLiteral("App %1").arg(a), {}};
        for (int h = 0; h < hosts; ++h) {
            group.hosts.append(QStringLiteral("h%1.app%2.example").arg(h).arg(a));
        }
        groups.append(group);
    }
    return groups;
}

class SilentAlerts final : public SidebarAlerts {
public:
    int run(Style, const QString&, const QString&, const QStringList&) override { return -1; }
};

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir dataDir(QDir::temp().filePath(QStringLiteral("ostrevo-bench-XXXXXX")));
    qputenv("OSTREVO_DATA_DIR", QFile::encodeName(dataDir.path()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QList<TrafficEntry> entries;
    entries.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        entries.append(benchEntry(i));
    }
    std::vector<double> grouping;
    qsizetype apps = 0;
    for (int run = 0; run < 11; ++run) {
        QElapsedTimer timer;
        timer.start();
        apps = AppGroupsModel::computeAppGroups(entries).size();
        grouping.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("sidebar_group_100k %.2f ms\n", median(grouping));
    std::fprintf(stderr, "(%lld apps)\n", static_cast<long long>(apps));

    SilentAlerts alerts;
    TrafficEntriesStore store;
    FilterManager filters;
    PinManager pins{testSettings()};
    SslMitmRulesManager interception{testSettings()};
    NavigationManager navigation{testSettings()};
    ProxyManager proxy{Platform::Scheduler::standard()};
    BreakpointBridge breakpoints;
    QWidget host;
    EntryReader reader(Platform::Scheduler::standard());
    const SidebarViewServices services{proxy,       reader,     pins,
                                       filters,     navigation, interception,
                                       breakpoints, alerts,     Platform::Scheduler::standard(),
                                       {},          {}};

    {
        auto* controller = new AllSectionOutlineController(services, store, &host);
        QList<AppGroup> groups = manyApps(200, 20);
        controller->applyGroups(groups, std::nullopt);
        QSignalSpy resets(controller->model(), &QAbstractItemModel::modelReset);
        std::vector<double> oneHost;
        for (int run = 0; run < 101; ++run) {
            groups[run % 200].hosts.append(QStringLiteral("new%1.example").arg(run));
            QElapsedTimer timer;
            timer.start();
            controller->applyGroups(groups, std::nullopt);
            oneHost.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::printf("sidebar_outline_one_host %.3f ms\n", median(oneHost));
        std::fprintf(stderr, "(full reloads during one-host updates: %lld)\n",
                     static_cast<long long>(resets.count()));
        delete controller->outlineView();
        delete controller;
    }

    std::vector<double> rebuild;
    const QList<AppGroup> big = manyApps(200, 200);
    for (int run = 0; run < 11; ++run) {
        auto* controller = new AllSectionOutlineController(services, store, &host);
        controller->applyGroups({}, std::nullopt);
        QElapsedTimer timer;
        timer.start();
        controller->applyGroups(big, std::nullopt);
        rebuild.push_back(timer.nsecsElapsed() / 1e6);
        delete controller->outlineView();
        delete controller;
    }
    std::printf("sidebar_outline_rebuild %.2f ms\n", median(rebuild));
    return 0;
}
