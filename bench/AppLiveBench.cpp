// bench_appload live [<exchanges> [<measurements>]]: the app with its window shown (run it under xvfb-run -a)
// filled with 1,000,000 exchanges unless given, through its own engine, then one measurement after another,
// each in a function of its own; <measurements> picks some by name, comma-separated (memory, sorted, cpu,
// wakeups, trickle, search, group, export, mapbody, quit; all unless given). Prints "<name> <value> <unit>"
// lines:
//   live_process_bytes_per_exchange  the whole process's resident memory over the exchanges, right after the
//                                 fill (AppLiveMemory.h)
//   live_sorted_new_row_ms        the worst of 10 new exchanges, from sending until the table shows it, the
//                                 list sorted by Time (5) and then by Client (5)
//   live_cpu_per_new_exchange_ms  the app's CPU time per new exchange: the median of 7 rounds, each 4 sent
//                                 0.6 s apart less what as long a window without exchanges took
//                                 (AppLiveWakeups.h)
//   live_wakeups_per_new_exchange the process's wakeups per new exchange, 30 sent 0.6 s apart, less what as
//                                 long a window without exchanges had, and each thread's (AppLiveWakeups.h)
//   live_trickle_cpu_percent      the app's CPU time under 20 requests a second, % of one core
//   live_search_stall_ms          the longest main-thread stall while a search is typed key by key
//   live_search_stall_cpu_ms      the main thread's CPU time within that stall (the app's own work in it)
//   live_search_result_ms         from the last key until the table shows the rows found
//   live_group_stall_ms           the same for choosing a sidebar group (an app's host)
//   live_group_stall_cpu_ms
//   live_group_result_ms
//   live_mapbody_click_ms         with a Map Local rule that has a body pattern, a click on a sidebar group
//                                 until the table shows it and the main thread is quiet again
//   live_export_transient_mb      Export Traffic through the app's menu: the most memory it took on top of
//                                 what was resident, every body read back from the file (AppLiveExport.h)
//   live_quit_during_pass_ms      "zq" typed and quit at once, until the process is gone
// Lines starting with "#" say what was done.
// Under valgrind --tool=callgrind --trace-children=yes --instr-atstart=no --separate-threads=yes
// --trace-children-skip='*/sh,*/perl,*callgrind_control', "cpu" also writes each thread's instructions in
// its window with exchanges (the dump "exchanges", through callgrind_control) and in the idle one ("idle").
// The exchanges of "cpu" and "wakeups" are sent untold and paced by the bench's client process
// (ShownApp::newExchangesUntold): it neither answers them nor needs a timer of the app's process, so only
// the app's own work wakes the main thread.
// "The app's CPU time" is the app process's (main thread, engine, the app's worker threads): the origin, the
// requests and the paced load are in a client process of the bench's own (MarkerClient.h), so their
// serving, sending and reading is not counted.
#include "AppLiveBench.h"

#include "App/AppServices.h"
#include "AppLiveExport.h"
#include "AppLiveMemory.h"
#include "AppLiveWakeups.h"
#include "AppLoadKit.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/MappingServices.h"
#include "Mapping/RequestMapping.h"
#include "Session/ProxyManager.h"
#include "Sidebar/FilterManager.h"
#include "Sidebar/SidebarServices.h"
#include "Traffic/TrafficEntriesStore.h"
#include "TrafficFiles/TrafficFilesServices.h"
#include "TrafficList/Model/TrafficListFilter.h"
#include "TrafficList/Model/TrafficListViewModel.h"
#include "TrafficList/Table/TrafficTableModel.h"
#include "ostrevo_core.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define OSTREVO_CALLGRIND(what) what
#else
#define OSTREVO_CALLGRIND(what)
#endif

using namespace ostrevo::bench;

namespace {

const std::string kPrefix = "live_";
constexpr qint64 kWaitCapMs = 600000;

TrafficListViewModel& listModel(ShownApp& app) {
    return *app.table().viewModel();
}

// The longest gap between turns of the main thread's event loop while it runs (a 5 ms timer), and the CPU
// time the main thread spent within that gap: a gap much longer than its CPU time is the machine's
// scheduling, not the app's own work.
class StallWatch {
public:
    StallWatch() {
        ticker_.setTimerType(Qt::PreciseTimer);
        ticker_.setInterval(5);
        QObject::connect(&ticker_, &QTimer::timeout, [this] { turn(); });
        turn_.start();
        turnCpu_ = threadCpuMs();
        ticker_.start();
    }
    double longest() {
        turn();
        return longest_;
    }
    double longestCpu() const { return longestCpu_; }

private:
    void turn() {
        const double gap = double(turn_.nsecsElapsed()) / 1e6;
        const double cpu = threadCpuMs();
        if (gap > longest_) {
            longest_ = gap;
            longestCpu_ = cpu - turnCpu_;
        }
        turn_.restart();
        turnCpu_ = cpu;
    }

    QTimer ticker_;
    QElapsedTimer turn_;
    double turnCpu_ = 0;
    double longest_ = 0;
    double longestCpu_ = 0;
};

// Runs events until done says so (or the cap); the milliseconds it took.
double waitFor(const std::function<bool()>& done, qint64 capMs = kWaitCapMs) {
    return runEventsUntil(done, capMs);
}

// Until the main thread has spent less than a tenth of 300 ms on itself; from the start until that quiet
// window began.
double waitUntilQuiet(qint64 capMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 windowStart = clock.elapsed();
        const double cpu = threadCpuMs();
        runEventsFor(300);
        if (threadCpuMs() - cpu < 30 || clock.elapsed() > capMs)
            return double(windowStart);
    }
}

// The same to 10 ms: from the start until the first of the 10 ms windows in which the main thread spent less
// than a tenth of it on itself, once 300 ms of such windows followed one another (a pass off the main thread
// may leave it idle for a moment before its result comes back). A figure timed with the coarse wait above is
// rounded up to 300 ms whenever its first window is not quiet.
double waitUntilQuietFine(qint64 capMs) {
    constexpr int windowMs = 10;
    constexpr double quietCpuMs = 1;
    constexpr qint64 quietRunMs = 300;
    QElapsedTimer clock;
    clock.start();
    std::optional<qint64> quietSince;
    for (;;) {
        const qint64 windowStart = clock.elapsed();
        const double cpu = threadCpuMs();
        runEventsFor(windowMs);
        if (threadCpuMs() - cpu >= quietCpuMs) {
            quietSince.reset();
        } else if (!quietSince) {
            quietSince = windowStart;
        }
        if (quietSince && clock.elapsed() - *quietSince >= quietRunMs)
            return double(*quietSince);
        if (clock.elapsed() > capMs)
            return double(quietSince.value_or(windowStart));
    }
}

bool tableShowsList(ShownApp& app) {
    return app.table().rowCount() == listModel(app).rowCount();
}

qsizetype storedCount(ShownApp& app) {
    return app.proxy().trafficStore().entries().size();
}

void waitForSort(ShownApp& app, const TrafficListSortMode& mode) {
    waitFor([&] { return app.table().lastListSortMode() == mode && tableShowsList(app); });
}

// ---- one function per figure ----

void sortedNewRow(ShownApp& app) {
    TrafficListViewModel& list = listModel(app);
    double worst = 0;
    const auto sortedBy = [&](TrafficColumn column) {
        list.toggleSort(column);
        waitForSort(app, TrafficListSortMode::sorted(column, true));
        std::string each;
        for (int i = 0; i < 5; ++i) {
            const double shown = app.newExchangeShown();
            worst = std::max(worst, shown);
            each += " " + std::to_string(int(shown));
        }
        std::printf("# sorted by column %d, each new row shown after (ms):%s\n", int(column), each.c_str());
    };
    sortedBy(TrafficColumn::time);
    sortedBy(TrafficColumn::client);
    // Back to capture order: descending, then unsorted.
    list.toggleSort(TrafficColumn::client);
    list.toggleSort(TrafficColumn::client);
    waitForSort(app, TrafficListSortMode::captureOrder());
    report(kPrefix, "sorted_new_row_ms", worst, "ms");
    std::fflush(stdout);
}

// Under callgrind, every thread's counts are written: the main thread's own request would dump only itself.
void dumpEveryThread(const char* what) {
    OSTREVO_CALLGRIND(if (RUNNING_ON_VALGRIND) {
        const std::string command = "callgrind_control --dump=" + std::string(what) + " " +
                                    std::to_string(::getpid()) + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "callgrind_control did not dump %s\n", what);
    })
    (void)what;
}

void cpuPerNewExchange(ShownApp& app) {
    waitUntilQuiet(60000);
    // Under callgrind (--instr-atstart=no --separate-threads=yes) each thread's instructions in each window
    // with exchanges and each idle one are dumped apart: counts that do not move with the machine's load.
    OSTREVO_CALLGRIND(CALLGRIND_START_INSTRUMENTATION;)
    dumpEveryThread("before");
    liveCpuPerNewExchange([&](int count, int gapMs, const std::function<void()>& eachShown) {
        app.newExchangesUntold(count, gapMs, eachShown);
    }, [](int ms) { runEventsFor(ms); }, dumpEveryThread);
    OSTREVO_CALLGRIND(CALLGRIND_STOP_INSTRUMENTATION;)
}

void wakeupsPerNewExchange(ShownApp& app) {
    waitUntilQuiet(60000);
    liveWakeupsPerNewExchange([&](int count, int gapMs, const std::function<void()>& eachShown) {
        app.newExchangesUntold(count, gapMs, eachShown);
    }, [](int ms) { runEventsFor(ms); });
}

void trickleCpu(ShownApp& app) {
    waitUntilQuiet(60000);
    constexpr int rate = 20;
    constexpr double seconds = 10;
    const double cpu = app.appCpuMs();
    const auto threadCounts = threadCountsFromNow("the trickle");
    QElapsedTimer clock;
    clock.start();
    const auto [done, failed] = app.pacedLoad(rate, seconds, 4);
    // What the last requests set going counts too.
    runEventsFor(1000);
    report(kPrefix, "trickle_cpu_percent", 100.0 * (app.appCpuMs() - cpu) / double(clock.elapsed()), "%");
    std::printf("# the trickle: %ld requests answered, %ld failed\n", done, failed);
    threadCounts(done + failed);
    // Nothing the trickle set going may run on after it.
    const double after = app.appCpuMs();
    runEventsFor(3000);
    std::printf("# the 3 s after the trickle: %.0f ms of CPU\n", app.appCpuMs() - after);
    std::fflush(stdout);
}

// The rows the list would show for a search alone, worked out the app's way before the clock starts.
qsizetype rowsFound(ShownApp& app, const QString& search) {
    TrafficListFilter filter;
    filter.searchText = search;
    return filterTrafficEntries(app.proxy().trafficStore().entries(), filter).size();
}

void searchTyped(ShownApp& app) {
    waitUntilQuiet(60000);
    TrafficListViewModel& list = listModel(app);
    const QString text = QStringLiteral("items/3-1");
    const qsizetype expected = rowsFound(app, text);
    double resultMs = 0;
    double stallMs = 0;
    double stallCpuMs = 0;
    {
        StallWatch stalls;
        for (qsizetype typed = 1; typed <= text.size(); ++typed) {
            list.setSearchText(text.left(typed));
            if (typed < text.size()) {
                runEventsFor(120);
            }
        }
        resultMs = waitFor([&] { return app.table().rowCount() == expected && tableShowsList(app); });
        stallMs = stalls.longest();
        stallCpuMs = stalls.longestCpu();
    }
    report(kPrefix, "search_stall_ms", stallMs, "ms");
    report(kPrefix, "search_stall_cpu_ms", stallCpuMs, "ms");
    report(kPrefix, "search_result_ms", resultMs, "ms");
    std::printf("# search \"%s\": %lld rows\n", qPrintable(text), static_cast<long long>(expected));
    std::fflush(stdout);
    list.setSearchText(QString());
    const qsizetype all = storedCount(app);
    waitFor([&] { return app.table().rowCount() == all; });
}

// The app's group of the load's host (every row but those sent elsewhere).
AppGroupFilter loadHostGroup(ShownApp& app) {
    return AppGroupFilter{app.proxy().trafficStore().entries().first().clientName(),
                          QStringLiteral("127.0.0.1")};
}

qsizetype rowsOfGroup(ShownApp& app, const AppGroupFilter& group) {
    TrafficListFilter filter;
    filter.appGroup = group;
    return filterTrafficEntries(app.proxy().trafficStore().entries(), filter).size();
}

struct GroupChoice {
    double resultMs = 0;
    double stallMs = 0;
    double stallCpuMs = 0;
};

// The rows the table shows once the group (all rows when none) is chosen, worked out the app's way.
qsizetype rowsChosen(ShownApp& app, const std::optional<AppGroupFilter>& group) {
    return group ? rowsOfGroup(app, *group) : storedCount(app);
}

// Chooses the group until the table shows its expected rows; the time it took and the longest stall
// meanwhile.
GroupChoice chooseGroup(ShownApp& app, const std::optional<AppGroupFilter>& group, qsizetype expected) {
    FilterManager& filters = app.services().sidebar().filters();
    StallWatch stalls;
    filters.setAppGroupFilter(group);
    const double resultMs =
        waitFor([&] { return app.table().rowCount() == expected && tableShowsList(app); });
    const double stallMs = stalls.longest();
    return {resultMs, stallMs, stalls.longestCpu()};
}

void groupChosen(ShownApp& app) {
    waitUntilQuiet(60000);
    const AppGroupFilter group = loadHostGroup(app);
    const GroupChoice chosen = chooseGroup(app, group, rowsChosen(app, group));
    report(kPrefix, "group_stall_ms", chosen.stallMs, "ms");
    report(kPrefix, "group_stall_cpu_ms", chosen.stallCpuMs, "ms");
    report(kPrefix, "group_result_ms", chosen.resultMs, "ms");
    std::fflush(stdout);
    chooseGroup(app, std::nullopt, storedCount(app));
}

// Right after the fill: what the rows, the engine's entries and the bodies kept in memory take.
void processMemory(ShownApp& app) {
    ostrevo::bench::liveProcessBytesPerExchange(static_cast<long>(storedCount(app)));
    std::fflush(stdout);
}

// The origin answers every request with the same 1 KiB body; the rows of the other host were answered by the
// proxy itself (nothing listens there), so their bodies are not the origin's.
void exportTraffic(ShownApp& app) {
    QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("ostrevo-live-export-XXXXXX")));
    const QByteArray body(1024, 'x');
    measureLiveExport(
        app.services().trafficFiles().files(),
        [&body](const QString& url) {
            return url.startsWith(QLatin1String("http://127.0.0.1:")) ? body : QByteArray();
        },
        folder.path());
    std::fflush(stdout);
}

void mapBodyClick(ShownApp& app) {
    RequestMapping rule;
    rule.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    rule.name = QStringLiteral("Body rule");
    rule.url = QStringLiteral("http://127.0.0.1:*/orders/*");
    rule.matchMode = MappingMatchMode::Wildcard;
    rule.responseBody = QStringLiteral("{}");
    rule.bodyPattern = QStringLiteral("*\"express\"*");
    app.services().mapping().mapLocal().addMapping(rule);
    const double settled = waitUntilQuiet(120000);
    std::printf("# the body rule added: main thread quiet after %.0f ms\n", settled);
    // The rows to expect are the bench's own work: counted before the click's clock starts.
    const AppGroupFilter group = loadHostGroup(app);
    const qsizetype expected = rowsChosen(app, group);
    QElapsedTimer click;
    click.start();
    chooseGroup(app, group, expected);
    const double shownMs = double(click.nsecsElapsed()) / 1e6;
    const double quietMs = waitUntilQuietFine(120000);
    report(kPrefix, "mapbody_click_ms", shownMs + quietMs, "ms");
    std::printf(
        "# the click: the table showed %lld rows after %.1f ms, the main thread quiet %.0f ms later\n",
        static_cast<long long>(expected), shownMs, quietMs);
    std::fflush(stdout);
    chooseGroup(app, std::nullopt, storedCount(app));
    waitUntilQuiet(120000);
}

// Types "zq" (a search that hides every row) and quits at once; the parent times the process's end.
void quitDuringPass(QApplication& qtApp, std::unique_ptr<ShownApp>& app) {
    TrafficListViewModel& list = listModel(*app);
    list.setSearchText(QStringLiteral("z"));
    runEventsFor(50);
    std::printf("live_quit_begin\n");
    std::fflush(stdout);
    list.setSearchText(QStringLiteral("zq"));
    QTimer::singleShot(0, &qtApp, [&] {
        app->quit();
        QCoreApplication::quit();
    });
    qtApp.exec();
}

int runLiveApp(QTemporaryDir& dataDir, int argc, char** argv, long exchanges, const QStringList& picked) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    auto app = std::make_unique<ShownApp>();
    if (!app->start())
        return 1;
    const double fillSeconds = app->fill(exchanges);
    // A few rows of another host, so a group of the load's host leaves some out.
    for (int i = 0; i < 20; ++i) {
        app->newExchangeShown({}, "127.0.0.2");
    }
    std::printf("# filled: %lld exchanges (%ld failed) in %.1f s\n",
                static_cast<long long>(storedCount(*app)), app->failed(), fillSeconds);
    std::fflush(stdout);
    // The first exchange from the bench's client process brings its app's group into the sidebar, which
    // lays the window out anew once; it goes before any measurement, so none counts that one-off as the
    // cost of every new exchange.
    app->newExchangeShown();
    runEventsFor(3000);

    const auto wanted = [&](const char* name) {
        return picked.isEmpty() || picked.contains(QLatin1String(name));
    };
    const std::pair<const char*, void (*)(ShownApp&)> measurements[] = {
        {"memory", processMemory}, {"sorted", sortedNewRow}, {"cpu", cpuPerNewExchange},
        {"wakeups", wakeupsPerNewExchange},
        {"trickle", trickleCpu},   {"search", searchTyped},  {"group", groupChosen},
        {"export", exportTraffic}, {"mapbody", mapBodyClick},
    };
    for (const auto& [name, measure] : measurements) {
        if (wanted(name)) {
            measure(*app);
        }
    }
    if (wanted("quit")) {
        quitDuringPass(qtApp, app);
    }
    dataDir.remove();
    return 0;
}

// The app in a process of its own, its lines echoed as they come; the time from its quit to its end.
int runLiveChild(const char* self, long exchanges, const QString& picked) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromLocal8Bit(self),
                {QStringLiteral("live-app"), QString::number(exchanges), picked});
    if (!child.waitForStarted(-1))
        return 1;
    std::optional<Clock::time_point> quitBegin;
    const auto echo = [&](const QByteArray& line) {
        if (line == "live_quit_begin") {
            quitBegin = Clock::now();
        } else if (!line.isEmpty()) {
            std::printf("%s\n", line.constData());
            std::fflush(stdout);
        }
    };
    // Asleep until the child writes or ends: the parent shares the app's CPUs, and polling would take from it.
    while (child.state() != QProcess::NotRunning) {
        child.waitForReadyRead(-1);
        while (child.canReadLine())
            echo(child.readLine().trimmed());
    }
    const auto ended = Clock::now();
    for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
        echo(line.trimmed());
    if (quitBegin)
        report(kPrefix, "quit_during_pass_ms",
               std::chrono::duration<double, std::milli>(ended - *quitBegin).count(), "ms");
    return child.exitCode();
}

} // namespace

int runLiveBench(int argc, char** argv) {
    const long exchanges = argc > 2 ? std::max(1000L, std::atol(argv[2])) : 1000000L;
    QTemporaryDir dataDir(QDir::temp().filePath(QStringLiteral("ostrevo-live-XXXXXX")));
    qputenv("OSTREVO_DATA_DIR", QFile::encodeName(dataDir.path()));
    qputenv("OSTREVO_PORT", "0");
    const QString picked = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    if (std::strcmp(argv[1], "live-app") == 0)
        return runLiveApp(dataDir, argc, argv, exchanges, picked.split(QLatin1Char(','), Qt::SkipEmptyParts));
    QCoreApplication core(argc, argv);
    return runLiveChild(argv[0], exchanges, picked);
}
