#include "AppHarImport.h"

#include "AppLoadKit.h"
#include "BenchSupport.h"
#include "Session/ProxyManager.h"
#include "Traffic/TrafficEntriesStore.h"
#include "TrafficFiles/HarSessionLibrary.h"
#include "TrafficFiles/TrafficFilesServices.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using namespace ostrevo::bench;

int runHarImportBench(int argc, char** argv) {
    if (argc < 3 || !QFileInfo(QString::fromLocal8Bit(argv[2])).isFile()) {
        std::fprintf(stderr,
                     "usage: bench_appload harimport <file.har> [<entries> [<second.har> <new entries>]] "
                     "[live <rate> <seconds>]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[2]);
    const qsizetype expected = argc > 3 ? qsizetype(std::atol(argv[3])) : 0;
    // "live <rate> <seconds>" at the end: exchanges captured beside the imported rows once they are listed.
    int liveRate = 0;
    double liveSeconds = 0;
    if (argc > 5 && std::strcmp(argv[argc - 3], "live") == 0) {
        liveRate = std::atoi(argv[argc - 2]);
        liveSeconds = std::atof(argv[argc - 1]);
        argc -= 3;
    }
    const QString secondPath = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    const qsizetype secondAdds = argc > 5 ? qsizetype(std::atol(argv[5])) : 0;
    if (!secondPath.isEmpty() && (expected <= 0 || !QFileInfo(secondPath).isFile())) {
        std::fprintf(stderr, "a second file needs the first one's entries and must exist\n");
        return 2;
    }
    QTemporaryDir dataDir(QDir::temp().filePath(QStringLiteral("ostrevo-harimport-XXXXXX")));
    qputenv("OSTREVO_DATA_DIR", QFile::encodeName(dataDir.path()));
    qputenv("OSTREVO_PORT", "0");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    auto app = std::make_unique<ShownApp>();
    if (!app->start())
        return 1;
    runEventsFor(1000);
    HarSessionLibrary& library = app->services().trafficFiles().sessions();
    TrafficEntriesStore& store = app->proxy().trafficStore();

    QElapsedTimer sinceTick;
    qint64 longestStallNs = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestStallNs = std::max(longestStallNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    tick.start();
    struct Import {
        double listedAfterMs = 0;
        long peakBytes = 0;
        double longestStallMs = 0;
        double totalMs = 0;
    };
    // One file imported while the main thread's ticks and the memory are watched, until listed says so.
    const auto importWatched = [&](const QString& file,
                                   const std::function<bool()>& listed) -> std::optional<Import> {
        RssPeak sampler(20);
        longestStallNs = 0;
        sinceTick.restart();
        QElapsedTimer total;
        total.start();
        if (!library.importHarFile(file))
            return std::nullopt;
        Import import;
        import.listedAfterMs = runEventsUntil(listed, 1800000);
        longestStallNs = std::max(longestStallNs, sinceTick.nsecsElapsed());
        import.peakBytes = sampler.finish();
        import.longestStallMs = double(longestStallNs) / 1e6;
        import.totalMs = double(total.nsecsElapsed()) / 1e6;
        return import;
    };
    const auto first = importWatched(path, [&] {
        const bool listed = expected > 0 ? store.entries().size() >= expected
                                         : library.runningTransfer() == TrafficFilesService::Transfer::none;
        return listed && !library.sessions().isEmpty();
    });
    if (!first) {
        std::fprintf(stderr, "the import did not start\n");
        return 1;
    }
    std::printf("# %lld entries listed after %.0f ms\n", static_cast<long long>(store.entries().size()),
                first->listedAfterMs);
    const double fileBytes = double(QFileInfo(path).size());
    report("", "har_import_peak_rss_mb", double(first->peakBytes) / (1024.0 * 1024.0), "MB");
    std::printf("har_import_peak_rss_ratio %.2f x\n", double(first->peakBytes) / fileBytes);
    report("", "har_import_longest_stall_ms", first->longestStallMs, "ms");
    report("", "har_import_total_ms", first->totalMs, "ms");
    std::fflush(stdout);
    if (!secondPath.isEmpty()) {
        // A second file opened into the list the first one filled: its rows join those listed.
        runEventsFor(1000);
        const qsizetype sessionsBefore = library.sessions().size();
        const auto second = importWatched(secondPath, [&] {
            // A file listed already (opened again) adds no rows and keeps no second copy.
            return store.entries().size() >= expected + secondAdds &&
                   library.runningTransfer() == TrafficFilesService::Transfer::none &&
                   (secondAdds == 0 || library.sessions().size() > sessionsBefore);
        });
        if (!second) {
            std::fprintf(stderr, "the second import did not start\n");
            return 1;
        }
        std::printf("# %lld entries listed after the second file, %.0f ms\n",
                    static_cast<long long>(store.entries().size()), second->listedAfterMs);
        report("", "har_import_second_peak_rss_mb", double(second->peakBytes) / (1024.0 * 1024.0), "MB");
        report("", "har_import_second_longest_stall_ms", second->longestStallMs, "ms");
        report("", "har_import_second_total_ms", second->totalMs, "ms");
        std::fflush(stdout);
    }
    if (liveRate > 0 && liveSeconds > 0) {
        // Traffic captured while the imported rows are listed: each push joins the new rows with them.
        runEventsFor(1000);
        const qsizetype before = store.entries().size();
        longestStallNs = 0;
        sinceTick.restart();
        const double cpu = app->appCpuMs();
        QElapsedTimer clock;
        clock.start();
        const auto [done, failed] = app->pacedLoad(liveRate, liveSeconds, 8);
        // The last exchanges listed too.
        runEventsUntil([&] { return store.entries().size() >= before + done; }, 10000);
        longestStallNs = std::max(longestStallNs, sinceTick.nsecsElapsed());
        const double wallMs = double(clock.nsecsElapsed()) / 1e6;
        std::printf("# live beside %lld rows: %ld requests answered, %ld failed, %lld rows added\n",
                    static_cast<long long>(before), done, failed,
                    static_cast<long long>(store.entries().size() - before));
        report("", "har_live_longest_stall_ms", double(longestStallNs) / 1e6, "ms");
        report("", "har_live_app_cpu_percent", 100.0 * (app->appCpuMs() - cpu) / wallMs, "%");
        std::fflush(stdout);
    }
    app->quit();
    return 0;
}
