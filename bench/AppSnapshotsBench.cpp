// The app receiving a long capture: 200,000 exchanges pushed at 5,000 per second (a push every 100 ms, each
// the full list, the newest 50 still pending until the next push), through the real snapshot pipeline into
// the traffic list view model, its table shown in a window (offscreen unless QT_QPA_PLATFORM says otherwise)
// and the sidebar's app grouping. "bench_appsnapshots <per second> <total>" sets other figures.
// Prints "<name> <value> <unit>" lines:
//   appsnap_main_stall_p99 / _max   gaps between turns of the main thread's event loop while pushes arrive
//   appsnap_main_busy               the main thread's CPU time over the wall time, from the first push until
//                                   the table shows every exchange completed
//   appsnap_catch_up                from the last push until the table shows every exchange completed
//   appsnap_payload                 size of the last payload
//   appsnap_rss_peak / _settled     resident memory at its highest, and after catching up (above start)
//   appsnap_rss_per_exchange        the settled figure divided by the exchanges shown
//   appsnap_heap_per_exchange       the allocator's bytes in use after catching up (above start), per exchange
//   appsnap_rss_quiet_per_exchange  the same 3 s later, once buffers kept for the next push are given back
//   appsnap_decode_100mb            a fresh decoder reading a payload of 100 MB (the first push of a
//                                   long capture, or a pull)
//   appsnap_varied_full / _row_per_exchange   bytes a decoded list holds per exchange when headers differ
//                                   from exchange to exchange, as full entries and as the list's rows
#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "App/AppServices.h"
#include "BenchSupport.h"
#include "FakeCore.h"

#include "Breakpoints/BreakpointBridge.h"
#include "Certificates/SslMitmRulesManager.h"
#include "CoreClient/CoreControls.h"
#include "Mapping/MapLocalManager.h"
#include "Navigation/EditorRouter.h"
#include "Navigation/PanelRegistry.h"
#include "Navigation/NavigationManager.h"
#include "Session/ProxyManager.h"
#include "Sidebar/AppGroupsModel.h"
#include "Sidebar/FilterManager.h"
#include "Sidebar/PinManager.h"
#include "Sidebar/SidebarAlerts.h"
#include "Traffic/TrafficSnapshotDecoder.h"
#include "TrafficFiles/TrafficFilesService.h"
#include "TrafficList/Model/TrafficListViewModel.h"
#include "TrafficList/Table/TrafficListTableView.h"
#include "TrafficList/Table/TrafficTableModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <time.h>

namespace {

int kTotal = 200000;
int kPerPush = 500; // 5,000 per second at one push every 100 ms
constexpr int kPending = 50;

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::string entryJson(int i, bool done) {
    const std::string n = std::to_string(i);
    const std::string ts = std::to_string(1700000000000ULL + static_cast<unsigned long long>(i));
    std::string j =
        R"J({"id":"e)J" + n + R"J(","host":"api.example.com","scheme":"https","app_name":"Safari",)J" +
        R"J("request":{"method":"GET","url":"https://api.example.com/v1/items/)J" + n +
        R"J(","path":"/v1/items/)J" + n + R"J(","version":"HTTP/1.1","headers":{"Host":"api.example.com",)J" +
        R"J("User-Agent":"Mozilla/5.0 (X11; Linux x86_64)","Accept":"application/json"},"body":[],)J" +
        R"J("timestamp":)J" + ts + "}";
    if (done) {
        j += R"J(,"response":{"status_code":200,"status_text":"OK","version":"HTTP/1.1","headers":)J"
             R"J({"Content-Type":"application/json","Content-Length":"1024"},"body":[],"timestamp":)J" +
             ts + R"J(},"duration_ms":20)J";
    }
    return j + "}";
}

// An exchange as browsers and services send them: cookies, ids and dates differ from one to the next.
std::string variedEntryJson(int i) {
    const std::string n = std::to_string(i);
    const std::string ts = std::to_string(1700000000000ULL + static_cast<unsigned long long>(i));
    return R"J({"id":"v)J" + n + R"J(","host":"shop.example.com","scheme":"https","app_name":"Firefox",)J" +
           R"J("request":{"method":"GET","url":"https://shop.example.com/p/)J" + n + R"J(","path":"/p/)J" + n +
           R"J(","version":"HTTP/2","headers":{"Host":"shop.example.com","User-Agent":"Mozilla/5.0 (X11; Linux x86_64)",)J" +
           R"J("Accept":"text/html","Cookie":"session=a)J" + n + R"J(; cart=)J" + n + R"J(","X-Request-Id":"r)J" + n +
           R"J("},"body":[],"timestamp":)J" + ts + R"J(},"response":{"status_code":200,"status_text":"OK","version":"HTTP/2",)J" +
           R"J("headers":{"Content-Type":"text/html","Content-Length":")J" + std::to_string(1000 + i % 5000) +
           R"J(","Date":"Tue, 14 Nov 2023 22:13:)J" + std::to_string(i % 60) + R"J( GMT","ETag":"W/e)J" + n +
           R"J(","Set-Cookie":"seen=)J" + n + R"J("},"body":[],"timestamp":)J" + ts + R"J(},"duration_ms":20})J";
}

double heapBytes() {
    const auto info = mallinfo2();
    return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
}

// Bytes per exchange a decoder's list holds for such a payload, read in the given form.
double heldPerExchange(const QByteArray& payload, TrafficEntryReader::Form form, int count) {
    QThreadPool pool;
    const double before = heapBytes();
    TrafficSnapshotDecoder decoder(pool, form);
    const auto entries = decoder.decode(payload);
    if (!entries) {
        std::fprintf(stderr, "the varied payload did not decode\n");
    }
    return (heapBytes() - before) / static_cast<double>(count);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir dataDir(QDir::temp().filePath(QStringLiteral("ostrevo-bench-XXXXXX")));
    qputenv("OSTREVO_DATA_DIR", QFile::encodeName(dataDir.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (argc > 1) {
        kPerPush = std::max(1, std::atoi(argv[1]) / 10);
    }
    if (argc > 2) {
        kTotal = std::max(kPerPush, std::atoi(argv[2]));
    }
    AppServices services(PlatformServices::forThisMachine());
    services.initialise();
    PanelRegistry panels; // the view model builds no panels
    TrafficListViewModel model(services.mainWindowServices(panels).trafficList);
    // The window is up, as in the app: the table draws the rows under its viewport after every update.
    TrafficListTableView view(&model);
    view.resize(1280, 800);
    view.show();
    const TrafficTableModel& table = *view.trafficModel();
    AppGroupsModel groups(services.scheduler());
    groups.bind(services.proxy().trafficStore());
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    const long startRss = ostrevo::bench::rssBytes();
    const double startHeap = heapBytes();

    // The feeder plays the core: its own thread, one payload every 100 ms, handed over by the callback.
    std::atomic<bool> fed{false};
    std::atomic<long> peakRss{0};
    std::atomic<std::size_t> lastPayload{0};
    QElapsedTimer clock;
    clock.start();
    const double cpuAtStart = threadCpuMs();
    std::atomic<qint64> lastPushAt{0};
    std::thread feeder([&] {
        // Completed entries never change again: their text is kept joined, and each push appends to it.
        std::string completed;
        int doneCount = 0;
        auto next = std::chrono::steady_clock::now();
        for (int pushed = 0; pushed < kTotal;) {
            pushed = std::min(kTotal, pushed + kPerPush);
            const bool last = pushed == kTotal;
            for (; doneCount < (last ? pushed : pushed - kPending); ++doneCount) {
                completed += entryJson(doneCount, true);
                completed += ',';
            }
            std::string payload;
            payload.reserve(completed.size() + kPending * 700 + 2);
            payload += '[';
            payload += completed;
            for (int i = doneCount; i < pushed; ++i) {
                payload += entryJson(i, false);
                payload += ',';
            }
            payload.back() = ']';
            lastPayload = payload.size();
            // What the core's callback does: one copy, handed to the pipeline.
            services.proxy().handleTrafficPayload(QByteArray::fromStdString(payload));
            lastPushAt = clock.elapsed();
            peakRss = std::max(peakRss.load(), ostrevo::bench::rssBytes());
            next += std::chrono::milliseconds(100);
            std::this_thread::sleep_until(next);
        }
        fed = true;
    });

    // Gaps between ticks of a 1 ms timer: the main thread waits for events between them, so its CPU time
    // is the work the pushes cause.
    std::vector<double> gaps;
    QElapsedTimer turn;
    turn.start();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        gaps.push_back(static_cast<double>(turn.nsecsElapsed()) / 1e6);
        if (gaps.size() % 50 == 0) {
            peakRss = std::max(peakRss.load(), ostrevo::bench::rssBytes());
        }
        turn.restart();
    });
    ticker.start();

    auto allDone = [&] {
        if (table.rowCount() != kTotal) {
            return false;
        }
        const auto& entries = services.proxy().trafficStore().entries();
        return entries.size() == kTotal && entries.back().response.has_value();
    };
    QEventLoop waiting;
    QTimer check;
    check.setInterval(10);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if ((fed && allDone()) || clock.elapsed() > 600000) {
            waiting.quit();
        }
    });
    check.start();
    waiting.exec();
    if (clock.elapsed() > 600000) {
        std::fprintf(stderr, "did not catch up within 10 minutes\n");
    }
    const double catchUp = static_cast<double>(clock.elapsed() - lastPushAt.load());
    const double busy = 100.0 * (threadCpuMs() - cpuAtStart) / static_cast<double>(std::max<qint64>(1, clock.elapsed()));
    ticker.stop();
    feeder.join();
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    const long settled = ostrevo::bench::rssBytes();
    const double settledHeap = heapBytes();
    // Pushes have stopped: what the pipeline keeps for the next one may be given back.
    QEventLoop quiet;
    QTimer::singleShot(3000, &quiet, &QEventLoop::quit);
    quiet.exec();
    const long afterQuiet = ostrevo::bench::rssBytes();

    // A payload of 100 MB, every exchange completed, read by a decoder that has seen none of it.
    std::string big = "[";
    for (int i = 0; big.size() < 100u * 1024 * 1024; ++i) {
        big += entryJson(i, true);
        big += ',';
    }
    big.back() = ']';
    const QByteArray bigPayload = QByteArray::fromStdString(big);
    big = std::string();
    double decodeMs = 0;
    {
        QThreadPool pool;
        TrafficSnapshotDecoder decoder(pool);
        QElapsedTimer decodeClock;
        decodeClock.start();
        const auto decoded = decoder.decode(bigPayload);
        decodeMs = static_cast<double>(decodeClock.nsecsElapsed()) / 1e6;
        if (!decoded) {
            std::fprintf(stderr, "the 100 MB payload did not decode\n");
        }
    }

    // Exchanges whose headers differ each time, as full entries and as the list's rows.
    constexpr int variedCount = 100000;
    std::string varied = "[";
    for (int i = 0; i < variedCount; ++i) {
        varied += variedEntryJson(i);
        varied += ',';
    }
    varied.back() = ']';
    const QByteArray variedPayload = QByteArray::fromStdString(varied);
    varied = std::string();
    const double variedFull = heldPerExchange(variedPayload, TrafficEntryReader::Form::full, variedCount);
    const double variedRows = heldPerExchange(variedPayload, TrafficEntryReader::Form::row, variedCount);

    std::printf("appsnap_rate %d exchanges/s, %d exchanges\n", kPerPush * 10, kTotal);
    std::printf("appsnap_main_busy %.0f %%\n", busy);
    std::printf("appsnap_main_stall_p99 %.1f ms\n", percentile(gaps, 0.99));
    std::printf("appsnap_main_stall_max %.1f ms\n", percentile(gaps, 1.0));
    std::printf("appsnap_catch_up %.0f ms\n", catchUp);
    std::printf("appsnap_payload %.1f MB\n", static_cast<double>(lastPayload.load()) / 1048576.0);
    std::printf("appsnap_rss_peak %.1f MB above start\n",
                static_cast<double>(peakRss.load() - startRss) / 1048576.0);
    std::printf("appsnap_rss_settled %.1f MB above start\n",
                static_cast<double>(settled - startRss) / 1048576.0);
    std::printf("appsnap_rss_per_exchange %.0f bytes\n",
                static_cast<double>(settled - startRss) / static_cast<double>(kTotal));
    std::printf("appsnap_heap_per_exchange %.0f bytes (allocated and not freed, after catching up)\n",
                (settledHeap - startHeap) / static_cast<double>(kTotal));
    std::printf("appsnap_rss_quiet_per_exchange %.0f bytes (3 s after the last push)\n",
                static_cast<double>(afterQuiet - startRss) / static_cast<double>(kTotal));
    std::printf("appsnap_decode_100mb %.0f ms\n", decodeMs);
    std::printf("appsnap_varied_full_per_exchange %.0f bytes (entries with per-exchange cookies, ids, dates)\n",
                variedFull);
    std::printf("appsnap_varied_row_per_exchange %.0f bytes (the same as the list's rows)\n", variedRows);
    return 0;
}
