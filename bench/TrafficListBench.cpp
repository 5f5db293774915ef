// Prints "<name> <value> <unit>" lines:
//   trafficlist_apply_100k         one pass of the list's view model over 100,000 new exchanges with a search
//                                  text and the default sort, and the table model's rows built from it
//   trafficlist_snapshot_100k      one new snapshot (freshly decoded-like copies, one more exchange) applied
//                                  to those 100,000 rows, table update included; median of 21
//   trafficlist_push_100k          one push of one more exchange applied to those 100,000 rows (the list's
//                                  unchanged chunks shared with the last one, as the feed hands it on), table
//                                  update included; median of 21
//   trafficlist_maplocal_rule_100k one Map Local rule change: the indicator bit recomputed over the
//                                  100,000 rows and the table told; median of 11
//   trafficlist_join_interleaved_first_1m  500,000 captured rows joined with 500,000 local ones whose times
//                                  alternate with theirs (a saved session opened beside its capture), a first
//                                  join
//   trafficlist_join_interleaved_push_1m   the same lists joined again after a push of one more captured
//                                  row, as the feed does on each push; median of 11

#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "App/AppServices.h"
#include "FakeCore.h"

#include "Breakpoints/BreakpointBridge.h"
#include "Certificates/SslMitmRulesManager.h"
#include "CoreClient/CoreControls.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/MappingServices.h"
#include "Navigation/EditorRouter.h"
#include "Navigation/NavigationManager.h"
#include "Navigation/PanelRegistry.h"
#include "Session/ProxyManager.h"
#include "Sidebar/FilterManager.h"
#include "Sidebar/PinManager.h"
#include "Sidebar/SidebarAlerts.h"
#include "Traffic/TrafficEntriesStore.h"
#include "Traffic/TrafficListJoin.h"
#include "TrafficFiles/TrafficFilesService.h"
#include "TrafficList/Model/TrafficListViewModel.h"
#include "TrafficList/Table/TrafficTableModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

TrafficEntry benchEntry(int i) {
    static const char* const hosts[] = {"api.example.com", "cdn.example.com", "graph.example.com",
                                        "static.example.net", "auth.example.org"};
    static const char* const methods[] = {"GET", "POST", "PUT", "GET", "DELETE"};
    static const quint16 codes[] = {200, 200, 204, 301, 404, 500};
    TrafficEntry entry;
    entry.id = QStringLiteral("%1-%2").arg(QStringLiteral("0A1B2C3D-4E5F-6789"), QString::number(i));
    entry.host = QString::fromLatin1(hosts[i % 5]);
    entry.scheme = QStringLiteral("https");
    entry.appName = QStringLiteral("Safari");
    entry.request.method = QString::fromLatin1(methods[i % 5]);
    entry.request.path = QStringLiteral("/v1/items/%1").arg(i);
    entry.request.url = QStringLiteral("https://") + entry.host + entry.request.path;
    entry.request.version = QStringLiteral("HTTP/1.1");
    entry.request.headers.insert(QStringLiteral("User-Agent"), QStringLiteral("Mozilla/5.0"));
    entry.request.timestamp = 1700000000000ULL + quint64(i);
    HttpResponse response;
    response.statusCode = codes[i % 6];
    response.statusText = QStringLiteral("OK");
    response.version = QStringLiteral("HTTP/1.1");
    response.timestamp = entry.request.timestamp + 20;
    entry.response = response;
    entry.durationMs = 20;
    return entry;
}

void print(const char* name, double value, const char* unit) {
    std::printf("%s %.2f %s\n", name, value, unit);
    std::fflush(stdout);
}

// The feed's join of captured and local rows, on each push, where their times alternate throughout.
bool joinInterleaved() {
    constexpr int half = 500000;
    QList<TrafficRow> capturedRows;
    QList<TrafficRow> localRows;
    for (int i = 0; i < 2 * half; ++i) {
        (i % 2 == 0 ? capturedRows : localRows).append(TrafficRow(benchEntry(i)));
    }
    TrafficEntryList captured(std::move(capturedRows));
    const TrafficEntryList local(std::move(localRows));
    TrafficListJoin join;
    QElapsedTimer timer;
    timer.start();
    TrafficEntryList joined = join.join(captured, local);
    print("trafficlist_join_interleaved_first_1m", double(timer.nsecsElapsed()) / 1e6, "ms");
    std::vector<double> samples;
    for (int round = 0; round < 11; ++round) {
        captured.append(benchEntry(2 * half + round));
        timer.restart();
        joined = join.join(captured, local);
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    if (joined.size() != 2 * half + 11) {
        std::fprintf(stderr, "the joined list is %lld rows\n", static_cast<long long>(joined.size()));
        return false;
    }
    std::sort(samples.begin(), samples.end());
    print("trafficlist_join_interleaved_push_1m", samples[samples.size() / 2], "ms");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir dataDir(QDir::temp().filePath(QStringLiteral("ostrevo-bench-XXXXXX")));
    qputenv("OSTREVO_DATA_DIR", QFile::encodeName(dataDir.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (!joinInterleaved()) {
        return 1;
    }

    constexpr int count = 100000;
    // The feed's rows, as the reader decodes them.
    QList<TrafficRow> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        entries.append(TrafficRow(benchEntry(i)));
    }

    AppServices services(PlatformServices::forThisMachine());
    services.initialise();
    PanelRegistry panels; // the view model builds no panels
    TrafficListViewModel model(services.mainWindowServices(panels).trafficList);
    TrafficTableModel table(&model);
    QCoreApplication::processEvents();
    // Every host contains it, so every exchange is searched and shown.
    model.setSearchText(QStringLiteral("example"));
    // The view model's first pull and the refilter the search text queues land before the timing starts;
    // a pull answered later would empty the list.
    bool pulled = false;
    services.proxy().fetchFilteredTraffic([&pulled](const TrafficEntryList&) { pulled = true; });
    for (int spin = 0; spin < 10000 && !pulled; ++spin) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    QCoreApplication::processEvents();

    // The store's lists, as the feed publishes them: the view model follows the store, and goes through a
    // list this large off the main thread, so each figure runs until the table shows the rows.
    TrafficEntriesStore& store = services.proxy().trafficStore();
    const auto shownRows = [&table](qsizetype rows) {
        QElapsedTimer waited;
        waited.start();
        while (table.rowCount() != rows && waited.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        }
    };
    const TrafficEntryList first(std::move(entries));
    QElapsedTimer timer;
    timer.start();
    store.setEntries(first);
    shownRows(count);
    const double firstPass = double(timer.nsecsElapsed()) / 1e6;
    if (table.rowCount() != count) {
        std::fprintf(stderr, "unexpected row count %d\n", table.rowCount());
        return 1;
    }
    print("trafficlist_apply_100k", firstPass, "ms");
    FakeCore::instance().reset(); // drop the call log of the rows' rule lookups

    std::vector<double> samples;
    qsizetype shown = count;
    for (int round = 0; round < 21; ++round) {
        // Like a decoded snapshot: every entry a new object, the list one exchange longer.
        QList<TrafficRow> decoded;
        decoded.reserve(count + round + 1);
        for (int i = 0; i <= count + round; ++i) {
            decoded.append(TrafficRow(benchEntry(i)));
        }
        const TrafficEntryList snapshot(std::move(decoded));
        shown = snapshot.size();
        timer.restart();
        store.setEntries(snapshot);
        shownRows(shown);
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    if (table.rowCount() != shown) {
        std::fprintf(stderr, "rows out of step\n");
        return 1;
    }
    std::sort(samples.begin(), samples.end());
    print("trafficlist_snapshot_100k", samples[samples.size() / 2], "ms");

    samples.clear();
    TrafficEntryList pushed = store.entries();
    for (int round = 0; round < 21; ++round) {
        pushed.append(benchEntry(int(pushed.size())));
        timer.restart();
        store.setEntries(pushed);
        shownRows(pushed.size());
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    if (table.rowCount() != pushed.size()) {
        std::fprintf(stderr, "rows out of step after the pushes\n");
        return 1;
    }
    std::sort(samples.begin(), samples.end());
    print("trafficlist_push_100k", samples[samples.size() / 2], "ms");

    // A rule for one of the five hosts, switched on and off: a fifth of the rows change their mark.
    RequestMapping mapping;
    mapping.id = QStringLiteral("bench");
    mapping.method = QStringLiteral("GET");
    mapping.host = QStringLiteral("api.example.com");
    mapping.path = QStringLiteral("/v1/items");
    mapping.url = QStringLiteral("https://api.example.com/v1/items");
    mapping.matchMode = MappingMatchMode::Wildcard;
    mapping.includeSubpaths = true;
    MapLocalManager& mapLocal = services.mapping().mapLocal();
    samples.clear();
    for (int round = 0; round < 11; ++round) {
        timer.restart();
        mapLocal.setRequestMappings(round % 2 == 0 ? QList<RequestMapping>{mapping}
                                                   : QList<RequestMapping>{});
        QCoreApplication::sendPostedEvents(); // the rows' marks
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (round == 0) {
            int marked = 0;
            for (int row = 0; row < table.rowCount(); ++row) {
                marked += table.rowAt(row)->has(RowIndicator::mapLocalMapping) ? 1 : 0;
            }
            if (marked == 0) {
                std::fprintf(stderr, "the rule marked no row\n");
                return 1;
            }
        }
    }
    std::sort(samples.begin(), samples.end());
    print("trafficlist_maplocal_rule_100k", samples[samples.size() / 2], "ms");
    return 0;
}
