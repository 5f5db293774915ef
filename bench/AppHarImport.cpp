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
#include <memory>
#include <thread>

using namespace ostrevo::bench;

int runHarImportBench(int argc, char** argv) {
    if (argc < 3 || !QFileInfo(QString::fromLocal8Bit(argv[2])).isFile()) {
        std::fprintf(stderr,
                     "usage: bench_appload harimport <file.har> [<entries> [<second.har> <new entries>]]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[2]);
    const qsizetype expected = argc > 3 ? qsizetype(std::atol(argv[3])) : 0;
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
    RssPeak sampler(20);
    tick.start();
    sinceTick.start();
    QElapsedTimer total;
    total.start();
    if (!library.importHarFile(path)) {
        std::fprintf(stderr, "the import did not start\n");
        return 1;
    }
    const double waitedMs = runEventsUntil(
        [&] {
            const bool listed = expected > 0
                                    ? store.entries().size() >= expected
                                    : library.runningTransfer() == TrafficFilesService::Transfer::none;
            return listed && !library.sessions().isEmpty();
        },
        1800000);
    longestStallNs = std::max(longestStallNs, sinceTick.nsecsElapsed());
    const long peak = sampler.finish();
    std::printf("# %lld entries listed after %.0f ms\n", static_cast<long long>(store.entries().size()),
                waitedMs);
    const double fileBytes = double(QFileInfo(path).size());
    report("", "har_import_peak_rss_mb", double(peak) / (1024.0 * 1024.0), "MB");
    std::printf("har_import_peak_rss_ratio %.2f x\n", double(peak) / fileBytes);
    report("", "har_import_longest_stall_ms", double(longestStallNs) / 1e6, "ms");
    report("", "har_import_total_ms", double(total.nsecsElapsed()) / 1e6, "ms");
    std::fflush(stdout);
    if (!secondPath.isEmpty()) {
        // A second file opened into the list the first one filled: its rows join those listed.
        runEventsFor(1000);
        const qsizetype sessionsBefore = library.sessions().size();
        RssPeak secondSampler(20);
        longestStallNs = 0;
        sinceTick.restart();
        QElapsedTimer secondTotal;
        secondTotal.start();
        if (!library.importHarFile(secondPath)) {
            std::fprintf(stderr, "the second import did not start\n");
            return 1;
        }
        const double secondWaitedMs = runEventsUntil(
            [&] {
                // A file listed already (opened again) adds no rows and keeps no second copy.
                return store.entries().size() >= expected + secondAdds &&
                       library.runningTransfer() == TrafficFilesService::Transfer::none &&
                       (secondAdds == 0 || library.sessions().size() > sessionsBefore);
            },
            1800000);
        longestStallNs = std::max(longestStallNs, sinceTick.nsecsElapsed());
        const long secondPeak = secondSampler.finish();
        std::printf("# %lld entries listed after the second file, %.0f ms\n",
                    static_cast<long long>(store.entries().size()), secondWaitedMs);
        report("", "har_import_second_peak_rss_mb", double(secondPeak) / (1024.0 * 1024.0), "MB");
        report("", "har_import_second_longest_stall_ms", double(longestStallNs) / 1e6, "ms");
        report("", "har_import_second_total_ms", double(secondTotal.nsecsElapsed()) / 1e6, "ms");
        std::fflush(stdout);
    }
    app->quit();
    return 0;
}
