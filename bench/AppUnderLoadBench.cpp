// The app under a paced load through its real engine: keep-alive GETs of 1 KiB (32 connections, each request
// a different URL) at a set rate, through the engine the app started, its pushes taken by the app's feed
// into the traffic table and sidebar of the main window's content, shown offscreen unless QT_QPA_PLATFORM
// says otherwise. The same load is then run through the engine alone (its callback only counting what each
// push carries: a copy of the payload is the app's memory), so the app's own memory shows as the difference.
//   bench_appload [<per second> [<seconds>]]        both runs, 30,000 per second for 20 s unless given
//   bench_appload app|engine [<per second> [<seconds>]]   one run
// Prints "<name> <value> <unit>" lines; the engine's run has the prefix appload_engine_:
//   appload_rate / _exchanges        exchanges per second reached, and exchanges stored at the end
//   appload_main_busy_load           the main thread's CPU time over the wall time while the load runs
//   appload_main_busy_peak           the same over its busiest second
//   appload_main_busy_catch_up       the same from the load's start until the table shows every exchange
//   appload_main_stall_max / _p99    gaps between turns of the main thread's event loop while the load runs
//   appload_lists_shown              lists the feed published to the views while the load ran
//   appload_catch_up                 from the load's end until the table shows every exchange completed
//   appload_new_exchange_shown       once caught up, from one more request sent until the table shows it
//   appload_rss_per_exchange         resident memory above the start, per exchange, once caught up
//   appload_rss_peak_per_exchange    the most resident memory above the start seen while the load ran and
//                                    the app caught up (sampled every 100 ms), per exchange stored at the end
//   appload_engine_push_bytes_per_s  bytes the engine's pushes carried per second of load (engine run)
//   appload_engine_last_push_bytes   bytes of the push that carried the one more request (engine run)
//   appload_rss_quiet_per_exchange   the same 3 s later (the feed trims freed memory once pushes stop; the
//                                    engine's run trims 0.5 s after its last push, as it would in the app)
//   appload_app_above_engine(_quiet) the app's figure less the engine's, per exchange (both runs only)
//   load_app / load_engine           the machine's load average before each run
//
//   bench_appload live [<exchanges>]   the app kept live at a large list (AppLiveBench.cpp)
//
//   bench_appload harimport <file.har> [<entries> [<second.har> <new entries>]] [live <rate> <seconds>]
//                                    a large HAR file imported, then another into the list it filled
//                                    (AppHarImport.h); then, with live, requests at rate a second captured
//                                    beside the imported rows:
//   har_live_longest_stall_ms        the main thread's longest time without a 5 ms tick meanwhile
//   har_live_app_cpu_percent         the app's CPU time meanwhile, % of one core
//
//   bench_appload marker-client   the clients of the app benches, in a process of their own (MarkerClient.h)
//
//   bench_appload idle [<exchanges> [<idle seconds>]]   a long session: the app filled with 1,000,000
//                                    exchanges (25,000 per second), then left alone for 60 s (300 for the
//                                    five minutes), then a whole read, then quit while another one runs:
//   appload_idle_cpu                 the whole process's CPU time over the idle window, % of one core
//   appload_idle_rss_change          resident memory at the window's end against its start, %
//   appload_idle_rss_swing           the most less the least seen in the window (every 500 ms), % of start
//   appload_idle_new_exchange_shown  one request sent as the window ends until the table shows it
//   appload_tick_new_exchange_shown  one request sent as the app's periodic check runs, until shown
//   appload_whole_read               time of a whole read to the list after a filter change (goal <= 3 s):
//                                    the pull a filter change makes, until the list it read is shown
//   appload_whole_read_rss_peak      the most resident memory above the start of that read (every 20 ms)
//   appload_widening_read            the same after a filter change that widens the list (a narrow filter
//                                    shown, then cleared): from the change until the table shows every row
//   appload_widening_read_settled    the same until the work the change set going is over
//   appload_widening_read_rss_peak   the most resident memory above the start of it, until settled
//   appload_widening_read_rss_kept   resident memory above the start once settled and trimmed: the rows
//   appload_quit_windows_gone        quitting, a whole read running: until the window is gone
//   appload_quit_services_gone       the same until every service the app made is gone
//   appload_quit_process_gone        the same until the process has ended (seen by the parent)
#include "AppHarImport.h"
#include "AppLiveBench.h"
#include "AppLoadKit.h"
#include "App/AppServices.h"
#include "App/AreaRegistration.h"
#include "App/PlatformServices.h"
#include "BenchSupport.h"
#include "KeepAliveOrigin.h"
#include "MainWindow/ContentView.h"
#include "MarkerClient.h"
#include "Navigation/PanelRegistry.h"
#include "Session/ProxyManager.h"
#include "Sidebar/FilterManager.h"
#include "Sidebar/SidebarServices.h"
#include "Sidebar/Views/AllSectionPanelView.h"
#include "TrafficFiles/TrafficFilesServices.h"
#include "TrafficList/Table/TrafficListTableView.h"
#include "TrafficList/Table/TrafficTableModel.h"
#include "TrafficList/TrafficListView.h"
#include "ostrevo_core.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = ostrevo::bench::Clock;

namespace {

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

using Origin = ostrevo::bench::KeepAliveOrigin;
using Load = ostrevo::bench::PacedLoad;
using ostrevo::bench::processCpuMs;
using ostrevo::bench::RssPeak;
using ostrevo::bench::report;
using ostrevo::bench::runEventsFor;
using ostrevo::bench::sendMarker;
using ostrevo::bench::threadCpuMs;

// ---- the engine alone ----

// The callback keeps what a reader of the pushes would know: which entries it holds (by id number), so it
// counts a whole list and changes alike, and the bytes each push carried.
std::atomic<long> g_pushedEntries{0};
std::atomic<long long> g_pushedBytes{0};
std::atomic<long long> g_markerPushBytes{0};
std::atomic<bool> g_markerSeen{false};
ostrevo::bench::PushedEntries g_held; // notifier thread only

void onTraffic(const std::uint8_t* bytes, std::size_t length) {
    const char* const begin = reinterpret_cast<const char*>(bytes);
    g_pushedBytes += static_cast<long long>(length);
    g_held.apply(begin, length);
    g_pushedEntries = g_held.count();
    if (!g_markerSeen && memmem(begin, length, "/marker", 7)) {
        g_markerPushBytes = static_cast<long long>(length);
        g_markerSeen = true;
    }
}

int runEngine(QTemporaryDir& dataDir, int rate, double duration) {
    const std::string prefix = "appload_engine_";
    std::printf("load_engine %s\n", loadAverage().c_str());
    Origin origin;
    const char* dir = std::getenv("OSTREVO_DATA_DIR");
    ostrevo_set_ssl_mitm_rules_path((std::string(dir) + "/ssl_mitm_rules.json").c_str());
    if (ostrevo_init(9090) != OSTREVO_OK || ostrevo_start() != OSTREVO_OK) {
        std::fprintf(stderr, "engine did not start\n");
        return 1;
    }
    ostrevo_set_traffic_callback(onTraffic);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    malloc_trim(0);
    const long startRss = ostrevo::bench::rssBytes();
    RssPeak peak;
    Load load;
    load.run(ostrevo_get_port(), origin.port(), rate, duration);
    const auto loadEnd = Clock::now();
    const long long loadBytes = g_pushedBytes.load();
    // Caught up once a push carries every exchange the load completed.
    while (g_pushedEntries.load() < load.done.load() && Clock::now() - loadEnd < std::chrono::seconds(120))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double catchUp = std::chrono::duration<double, std::milli>(Clock::now() - loadEnd).count();
    const long settled = ostrevo::bench::rssBytes();
    const long peakRss = peak.finish();
    const auto markerSent = sendMarker(ostrevo_get_port(), origin.port());
    while (!g_markerSeen && Clock::now() - markerSent < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double markerShown = std::chrono::duration<double, std::milli>(Clock::now() - markerSent).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    malloc_trim(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const long quiet = ostrevo::bench::rssBytes();
    const double stored = static_cast<double>(std::max(1L, g_pushedEntries.load()));
    report(prefix, "rate", static_cast<double>(load.done.load()) / load.seconds, "exchanges/s");
    report(prefix, "exchanges", stored, "count");
    report(prefix, "failed", static_cast<double>(load.failed.load()), "count");
    report(prefix, "catch_up", catchUp, "ms");
    report(prefix, "new_exchange_shown", markerShown, "ms");
    report(prefix, "push_bytes_per_s", static_cast<double>(loadBytes) / load.seconds, "bytes/s");
    report(prefix, "last_push_bytes", static_cast<double>(g_markerPushBytes.load()), "bytes");
    report(prefix, "rss_per_exchange", static_cast<double>(settled - startRss) / stored, "bytes");
    report(prefix, "rss_peak_per_exchange", static_cast<double>(peakRss - startRss) / stored, "bytes");
    report(prefix, "rss_quiet_per_exchange", static_cast<double>(quiet - startRss) / stored, "bytes");
    std::fflush(stdout);
    // The engine is never torn down; its threads are left to the process's end.
    dataDir.remove();
    std::_Exit(0);
}

// ---- the app ----

int runApp(QTemporaryDir& dataDir, int argc, char** argv, int rate, double duration) {
    const std::string prefix = "appload_";
    std::printf("load_app %s\n", loadAverage().c_str());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Origin origin;
    AppServices services(PlatformServices::forThisMachine());
    services.initialise();
    PanelRegistry panels;
    registerAreas(services, panels);
    ContentView content(services.mainWindowServices(panels));
    content.resize(1600, 1000);
    content.show();
    const TrafficTableModel& table = *content.trafficListView()->table()->trafficModel();
    QCoreApplication::processEvents();
    if (!content.findChild<AllSectionPanelView*>()) {
        std::fprintf(stderr, "the sidebar's app groups are not shown\n");
        return 1;
    }

    ProxyManager& proxy = services.proxy();
    proxy.startProxy();
    QElapsedTimer clock;
    clock.start();
    while ((!proxy.isRunning() || proxy.isStarting() || ostrevo_get_port() == 0) && clock.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!proxy.isRunning()) {
        std::fprintf(stderr, "proxy did not start: %s\n", qPrintable(proxy.errorMessageText()));
        return 1;
    }
    // Start-up work (rule files, first pushes) done before the clock starts.
    QEventLoop settle;
    QTimer::singleShot(1500, &settle, &QEventLoop::quit);
    settle.exec();
    const long startRss = ostrevo::bench::rssBytes();
    RssPeak peak;

    Load load;
    std::atomic<bool> loadDone{false};
    const double cpuAtStart = threadCpuMs();
    clock.restart();
    std::thread loader([&] {
        load.run(ostrevo_get_port(), origin.port(), rate, duration);
        loadDone = true;
    });

    // Main-thread CPU per wall second, read on the main thread itself.
    std::vector<double> perSecond;
    double lastCpu = cpuAtStart;
    qint64 lastAt = 0;
    double cpuAtLoadEnd = -1;
    qint64 loadEndAt = 0;
    QTimer sampler;
    sampler.setInterval(1000);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double cpu = threadCpuMs();
        const qint64 now = clock.elapsed();
        if (cpuAtLoadEnd < 0)
            perSecond.push_back(100.0 * (cpu - lastCpu) / static_cast<double>(std::max<qint64>(1, now - lastAt)));
        lastCpu = cpu;
        lastAt = now;
    });
    sampler.start();

    // Gaps between ticks of a 5 ms timer: how long the main thread was held at a time.
    std::vector<double> gaps;
    QElapsedTimer turn;
    turn.start();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (cpuAtLoadEnd < 0)
            gaps.push_back(static_cast<double>(turn.nsecsElapsed()) / 1e6);
        turn.restart();
    });
    ticker.start();
    int listsShown = 0;
    QObject::connect(&proxy.feed(), &TrafficFeed::published, [&] {
        if (cpuAtLoadEnd < 0)
            ++listsShown;
    });

    auto caughtUp = [&] {
        const auto& entries = proxy.trafficStore().entries();
        if (table.rowCount() < load.done.load() || entries.size() < load.done.load())
            return false;
        return std::all_of(entries.cbegin(), entries.cend(),
                           [](const TrafficRow& e) { return e.response.has_value(); });
    };
    QEventLoop waiting;
    QTimer check;
    check.setInterval(100);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (loadDone && cpuAtLoadEnd < 0) {
            cpuAtLoadEnd = threadCpuMs();
            loadEndAt = clock.elapsed();
        }
        if ((loadDone && caughtUp()) || clock.elapsed() > (duration + 120) * 1000)
            waiting.quit();
    });
    check.start();
    waiting.exec();
    check.stop();
    sampler.stop();
    ticker.stop();
    loader.join();
    const qint64 doneAt = clock.elapsed();
    const double cpuAtDone = threadCpuMs();
    const long settled = ostrevo::bench::rssBytes();
    const long peakRss = peak.finish();

    // One more exchange at the full store: how soon the table shows it.
    const int rowsBefore = table.rowCount();
    std::atomic<bool> markerDone{false};
    Clock::time_point markerSent;
    std::thread marker([&] {
        markerSent = sendMarker(ostrevo_get_port(), origin.port());
        markerDone = true;
    });
    QElapsedTimer markerClock;
    markerClock.start();
    while (table.rowCount() <= rowsBefore && markerClock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const auto markerShownAt = Clock::now();
    marker.join();
    const double markerShown = std::chrono::duration<double, std::milli>(markerShownAt - markerSent).count();
    QEventLoop quietLoop;
    QTimer::singleShot(3000, &quietLoop, &QEventLoop::quit);
    quietLoop.exec();
    const long quiet = ostrevo::bench::rssBytes();

    const double stored = static_cast<double>(std::max<qsizetype>(1, proxy.trafficStore().entries().size()));
    report(prefix, "rate", static_cast<double>(load.done.load()) / load.seconds, "exchanges/s");
    report(prefix, "exchanges", stored, "count");
    report(prefix, "failed", static_cast<double>(load.failed.load()), "count");
    report(prefix, "main_busy_load",
           100.0 * (cpuAtLoadEnd - cpuAtStart) / static_cast<double>(std::max<qint64>(1, loadEndAt)), "%");
    report(prefix, "main_busy_peak", perSecond.empty() ? 0 : *std::max_element(perSecond.begin(), perSecond.end()),
           "%");
    report(prefix, "main_busy_catch_up",
           100.0 * (cpuAtDone - cpuAtStart) / static_cast<double>(std::max<qint64>(1, doneAt)), "%");
    std::sort(gaps.begin(), gaps.end());
    report(prefix, "main_stall_max", gaps.empty() ? 0 : gaps.back(), "ms");
    report(prefix, "main_stall_p99",
           gaps.empty() ? 0 : gaps[std::min(gaps.size() - 1, static_cast<std::size_t>(0.99 * static_cast<double>(gaps.size())))],
           "ms");
    report(prefix, "lists_shown", listsShown, "count");
    report(prefix, "catch_up", static_cast<double>(doneAt - loadEndAt), "ms");
    report(prefix, "new_exchange_shown", markerShown, "ms");
    report(prefix, "rss_per_exchange", static_cast<double>(settled - startRss) / stored, "bytes");
    report(prefix, "rss_peak_per_exchange", static_cast<double>(peakRss - startRss) / stored, "bytes");
    report(prefix, "rss_quiet_per_exchange", static_cast<double>(quiet - startRss) / stored, "bytes");
    std::fflush(stdout);
    dataDir.remove();
    std::_Exit(0);
}

// ---- a long session at rest ----

int runIdle(QTemporaryDir& dataDir, int argc, char** argv, long exchanges, double idleSeconds) {
    const std::string prefix = "appload_";
    std::printf("load_idle %s\n", loadAverage().c_str());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    auto shownApp = std::make_unique<ostrevo::bench::ShownApp>();
    const TrafficTableModel& table = shownApp->table();
    AppServices& services = shownApp->services();
    ProxyManager& proxy = shownApp->proxy();
    if (!shownApp->start())
        return 1;
    const double fillSeconds = shownApp->fill(exchanges);
    report(prefix, "exchanges", static_cast<double>(proxy.trafficStore().entries().size()), "count");
    report(prefix, "failed", static_cast<double>(shownApp->failed()), "count");
    report(prefix, "fill", fillSeconds, "s");
    std::fflush(stdout);
    // Past the feed's trim once pushes stop.
    runEventsFor(3000);

    // At rest: nothing is sent.
    const long idleStartRss = ostrevo::bench::rssBytes();
    double idleShown = 0;
    {
        RssPeak range(500);
        const double cpuStart = processCpuMs();
        QElapsedTimer idle;
        idle.start();
        runEventsFor(static_cast<int>(idleSeconds * 1000));
        const double idleMs = static_cast<double>(idle.elapsed());
        const double cpu = processCpuMs() - cpuStart;
        const long endRss = ostrevo::bench::rssBytes();
        range.finish();
        // Whatever the app does by itself at that moment, the request waits behind it.
        idleShown = shownApp->newExchangeShown();
        report(prefix, "idle_seconds", idleMs / 1000.0, "s");
        report(prefix, "idle_cpu", 100.0 * cpu / idleMs, "%");
        report(prefix, "idle_rss_start", static_cast<double>(idleStartRss) / (1 << 20), "MiB");
        report(prefix, "idle_rss_change",
               100.0 * static_cast<double>(endRss - idleStartRss) / static_cast<double>(idleStartRss), "%");
        report(prefix, "idle_rss_swing",
               100.0 * static_cast<double>(range.finish() - range.least()) / static_cast<double>(idleStartRss),
               "%");
        report(prefix, "idle_new_exchange_shown", idleShown, "ms");
        std::fflush(stdout);
    }

    // The periodic check runs (what its timer would do), a request right behind it.
    report(prefix, "tick_new_exchange_shown", shownApp->newExchangeShown([&] { proxy.syncIfStale(); }), "ms");
    std::fflush(stdout);
    runEventsFor(2000);
    // Whatever the check started is over before the next figure.
    proxy.feed().waitForQueue();
    QCoreApplication::processEvents();

    // A whole read, as a filter change makes it: until the list it read is shown.
    {
        malloc_trim(0);
        const long before = ostrevo::bench::rssBytes();
        RssPeak peak(20);
        bool shown = false;
        QElapsedTimer read;
        read.start();
        proxy.fetchFilteredTraffic([&shown](const TrafficEntryList&) { shown = true; });
        while (!shown && read.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double readMs = static_cast<double>(read.nsecsElapsed()) / 1e6;
        std::printf("# time of a whole read to the list after a filter change (goal <= 3 s):\n");
        report(prefix, "whole_read", readMs, "ms");
        report(prefix, "whole_read_rows", static_cast<double>(proxy.trafficStore().entries().size()), "count");
        report(prefix, "whole_read_rss_peak", static_cast<double>(peak.finish() - before) / (1 << 20), "MiB");
        std::fflush(stdout);
    }
    runEventsFor(1000);

    // A filter that widens the list: a narrow one is set and shown (the errors: the load has none), then
    // cleared, so every row comes back, none of them held. Until the table shows them all.
    {
        const int all = static_cast<int>(proxy.trafficStore().entries().size());
        FilterManager& filters = services.sidebar().filters();
        filters.setFilterType(FilterManager::FilterType::errors);
        QElapsedTimer narrowed;
        narrowed.start();
        while (table.rowCount() > 1 && narrowed.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        proxy.feed().waitForQueue();
        runEventsFor(2000);
        proxy.feed().waitForQueue();
        QCoreApplication::processEvents();
        malloc_trim(0);
        const long before = ostrevo::bench::rssBytes();
        RssPeak peak(20);
        QElapsedTimer read;
        read.start();
        filters.setFilterType(FilterManager::FilterType::all);
        while (table.rowCount() < all && read.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double readMs = static_cast<double>(read.nsecsElapsed()) / 1e6;
        // What the change set going is over before the memory is read.
        proxy.feed().waitForQueue();
        QCoreApplication::processEvents();
        const double settledMs = static_cast<double>(read.nsecsElapsed()) / 1e6;
        std::printf("# time of a whole read to the list after a filter change that widens it (goal <= 3 s):\n");
        report(prefix, "widening_read", readMs, "ms");
        report(prefix, "widening_read_rows", static_cast<double>(table.rowCount()), "count");
        report(prefix, "widening_read_settled", settledMs, "ms");
        report(prefix, "widening_read_rss_peak", static_cast<double>(peak.finish() - before) / (1 << 20), "MiB");
        // What stays once the freed memory is given back: the rows shown, against which the peak is transient.
        malloc_trim(0);
        report(prefix, "widening_read_rss_kept",
               static_cast<double>(ostrevo::bench::rssBytes() - before) / (1 << 20), "MiB");
        std::fflush(stdout);
    }
    runEventsFor(1000);

    // Quit while another whole read runs: the window goes, then everything the app made.
    proxy.fetchFilteredTraffic();
    runEventsFor(300);
    std::printf("appload_quit_begin\n");
    std::fflush(stdout);
    QElapsedTimer quit;
    quit.start();
    shownApp->closeWindow();
    report(prefix, "quit_windows_gone", static_cast<double>(quit.nsecsElapsed()) / 1e6, "ms");
    std::fflush(stdout);
    shownApp.reset();
    report(prefix, "quit_services_gone", static_cast<double>(quit.nsecsElapsed()) / 1e6, "ms");
    std::fflush(stdout);
    dataDir.remove();
    return 0;
}

// Runs this program in one mode and echoes its lines; answers them by name.
std::map<std::string, double> runChild(const char* self, const QString& mode, int rate, double duration) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromLocal8Bit(self), {mode, QString::number(rate), QString::number(duration)});
    child.waitForFinished(-1);
    std::map<std::string, double> figures;
    std::istringstream lines(child.readAllStandardOutput().toStdString());
    for (std::string line; std::getline(lines, line);) {
        std::printf("%s\n", line.c_str());
        std::istringstream words(line);
        std::string name;
        double value = 0;
        if (words >> name >> value)
            figures[name] = value;
    }
    std::fflush(stdout);
    return figures;
}

// The long session in a process of its own; its lines echoed as they come, and the time from its quit to its
// end.
int runIdleChild(const char* self, long exchanges, double idleSeconds) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromLocal8Bit(self),
                {QStringLiteral("idle-app"), QString::number(exchanges), QString::number(idleSeconds)});
    if (!child.waitForStarted(-1))
        return 1;
    std::optional<Clock::time_point> quitBegin;
    while (child.state() != QProcess::NotRunning) {
        child.waitForReadyRead(20);
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            if (line == "appload_quit_begin") {
                quitBegin = Clock::now();
                continue;
            }
            std::printf("%s\n", line.constData());
            std::fflush(stdout);
        }
    }
    const auto ended = Clock::now();
    for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty() && line.trimmed() != "appload_quit_begin")
            std::printf("%s\n", line.trimmed().constData());
    if (quitBegin)
        report("appload_", "quit_process_gone", std::chrono::duration<double, std::milli>(ended - *quitBegin).count(),
               "ms");
    return child.exitCode();
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "marker-client") == 0)
        return ostrevo::bench::runMarkerClient();
    if (argc > 1 && (std::strcmp(argv[1], "live") == 0 || std::strcmp(argv[1], "live-app") == 0))
        return runLiveBench(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "harimport") == 0)
        return runHarImportBench(argc, argv);
    if (argc > 1 && (std::strcmp(argv[1], "idle") == 0 || std::strcmp(argv[1], "idle-app") == 0)) {
        const long exchanges = argc > 2 ? std::max(1000L, std::atol(argv[2])) : 1000000L;
        const double idleSeconds = argc > 3 ? std::max(10.0, std::atof(argv[3])) : 60.0;
        QTemporaryDir dataDir(QDir::temp().filePath(QStringLiteral("ostrevo-appload-XXXXXX")));
        qputenv("OSTREVO_DATA_DIR", QFile::encodeName(dataDir.path()));
        qputenv("OSTREVO_PORT", "0");
        if (std::strcmp(argv[1], "idle-app") == 0)
            return runIdle(dataDir, argc, argv, exchanges, idleSeconds);
        QCoreApplication core(argc, argv);
        return runIdleChild(argv[0], exchanges, idleSeconds);
    }
    std::string mode = "both";
    int first = 1;
    if (argc > 1 && (std::strcmp(argv[1], "app") == 0 || std::strcmp(argv[1], "engine") == 0)) {
        mode = argv[1];
        first = 2;
    }
    const int rate = argc > first ? std::max(100, std::atoi(argv[first])) : 30000;
    const double duration = argc > first + 1 ? std::max(1.0, std::atof(argv[first + 1])) : 20.0;

    QTemporaryDir dataDir(QDir::temp().filePath(QStringLiteral("ostrevo-appload-XXXXXX")));
    qputenv("OSTREVO_DATA_DIR", QFile::encodeName(dataDir.path()));
    qputenv("OSTREVO_PORT", "0");
    if (mode == "engine")
        return runEngine(dataDir, rate, duration);
    if (mode == "app")
        return runApp(dataDir, argc, argv, rate, duration);

    QCoreApplication core(argc, argv);
    auto engine = runChild(argv[0], QStringLiteral("engine"), rate, duration);
    auto app = runChild(argv[0], QStringLiteral("app"), rate, duration);
    std::printf("appload_app_above_engine %.0f bytes per exchange\n",
                app["appload_rss_per_exchange"] - engine["appload_engine_rss_per_exchange"]);
    std::printf("appload_app_above_engine_quiet %.0f bytes per exchange\n",
                app["appload_rss_quiet_per_exchange"] - engine["appload_engine_rss_quiet_per_exchange"]);
    std::printf("appload_app_above_engine_peak %.0f bytes per exchange\n",
                app["appload_rss_peak_per_exchange"] - engine["appload_engine_rss_peak_per_exchange"]);
    return 0;
}
