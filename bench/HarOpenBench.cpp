// Prints "<name> <value> <unit>" lines:
//   haropen_file_mb            size of the HAR file opened (default 140 MB; first argument: another size)
//   haropen_entries            exchanges in it
//   haropen_call_ms            the open call on the main thread
//   haropen_longest_stall_ms   the longest gap of a 5 ms timer on the main thread, from the open call
//                              until the exchanges are listed and the copy is kept
//   haropen_total_ms           from the open call until the exchanges are listed and the copy is kept
//   haropen_rss_peak_mb        the most resident memory seen from the open call until then (every 20 ms)
//   haropen_rss_peak_per_file  that peak over the file's size
// bench_haropen <file.har> opens that file instead of one made here.

#include "App/AppServices.h"
#include "FakeCore.h"
#include "Session/ProxyManager.h"
#include "TrafficFiles/HarExport.h"
#include "TrafficFiles/HarSessionLibrary.h"
#include "TrafficFiles/TrafficFilesServices.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include <unistd.h>

namespace {

long rssBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

void print(const char* name, double value, const char* unit) {
    std::printf("%s %.2f %s\n", name, value, unit);
    std::fflush(stdout);
}

TrafficEntry benchEntry(int i, const QByteArray& body) {
    TrafficEntry entry;
    entry.id = QStringLiteral("bench-%1").arg(i);
    entry.host = QStringLiteral("api.example.com");
    entry.scheme = QStringLiteral("https");
    entry.appName = QStringLiteral("Firefox");
    entry.request.method = QStringLiteral("GET");
    entry.request.path = QStringLiteral("/v1/items/%1").arg(i);
    entry.request.url = QStringLiteral("https://api.example.com") + entry.request.path;
    entry.request.version = QStringLiteral("HTTP/1.1");
    entry.request.headers.insert(QStringLiteral("User-Agent"), QStringLiteral("Mozilla/5.0"));
    entry.request.timestamp = 1700000000000ULL + quint64(i);
    HttpResponse response;
    response.statusCode = 200;
    response.statusText = QStringLiteral("OK");
    response.version = QStringLiteral("HTTP/1.1");
    response.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    response.body = body;
    response.timestamp = entry.request.timestamp + 20;
    entry.response = response;
    entry.durationMs = 20;
    return entry;
}

// A HAR file of about targetMb made of JSON exchanges, written into dir; its path, none when it could not be
// written. count: the exchanges in it.
std::optional<QString> writeBenchHar(const QString& dir, qint64 targetMb, qsizetype& count) {
    // A JSON body of about 2.5 KB per exchange, so the file reaches the size asked for.
    QByteArray body = "{\"items\":[";
    while (body.size() < 2500) {
        body += "{\"id\":12345,\"name\":\"a bench item\",\"tags\":[\"x\",\"y\"]},";
    }
    body += "{}]}";
    QList<TrafficEntry> entries;
    qint64 bytes = 0;
    for (int i = 0; bytes < targetMb * 1024 * 1024; ++i) {
        entries.append(benchEntry(i, body));
        bytes += body.size() + 1800;
    }
    const QByteArray har = buildHarExport(entries, false).value_or(QByteArray());
    const QString path = QDir(dir).filePath(QStringLiteral("capture.har"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(har) != har.size() || !file.commit()) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return std::nullopt;
    }
    print("haropen_file_mb", double(har.size()) / (1024.0 * 1024.0), "MB");
    count = entries.size();
    return path;
}

// Opens the file as the app does and prints how long the main thread was held and how much memory it took;
// 1 when the exchanges were not all listed in time.
int measureOpen(AppServices& services, const QString& path, qsizetype expected) {
    HarSessionLibrary& library = services.trafficFiles().sessions();
    QCoreApplication::processEvents();

    QElapsedTimer sinceTick;
    qint64 longestStallNs = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestStallNs = std::max(longestStallNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    tick.start();
    sinceTick.start();

    std::atomic<bool> sampling{true};
    std::atomic<long> peak{rssBytes()};
    std::thread sampler([&] {
        while (sampling) {
            peak = std::max(peak.load(), rssBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    QElapsedTimer total;
    total.start();
    library.importHarFile(path);
    const double callMs = double(total.nsecsElapsed()) / 1e6;
    // A stall inside the call counts as well: the timer could not fire during it.
    while (services.proxy().trafficStore().entries().size() < expected || library.sessions().isEmpty()) {
        if (total.elapsed() > 600000) {
            std::fprintf(stderr, "the import did not finish\n");
            sampling = false;
            sampler.join();
            return 1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    longestStallNs = std::max(longestStallNs, sinceTick.nsecsElapsed());
    print("haropen_call_ms", callMs, "ms");
    print("haropen_longest_stall_ms", double(longestStallNs) / 1e6, "ms");
    print("haropen_total_ms", double(total.nsecsElapsed()) / 1e6, "ms");
    sampling = false;
    sampler.join();
    print("haropen_rss_peak_mb", double(peak.load()) / (1024.0 * 1024.0), "MB");
    print("haropen_rss_peak_per_file", double(peak.load()) / double(QFileInfo(path).size()), "x");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir dataDir(QDir::temp().filePath(QStringLiteral("ostrevo-bench-XXXXXX")));
    qputenv("OSTREVO_DATA_DIR", QFile::encodeName(dataDir.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const bool given = argc > 1 && QFileInfo(QString::fromLocal8Bit(argv[1])).isFile();
    QString path;
    qsizetype expected = 0;
    if (given) {
        path = QString::fromLocal8Bit(argv[1]);
        // The count the reader must reach: every entry of the file.
        expected = qsizetype(argc > 2 ? atol(argv[2]) : 0);
        print("haropen_file_mb", double(QFileInfo(path).size()) / (1024.0 * 1024.0), "MB");
    } else {
        const qint64 targetMb = argc > 1 ? std::max(1, atoi(argv[1])) : 140;
        const std::optional<QString> written = writeBenchHar(dataDir.path(), targetMb, expected);
        if (!written) {
            return 1;
        }
        path = *written;
    }
    print("haropen_entries", double(expected), "entries");

    AppServices services(PlatformServices::forThisMachine());
    services.initialise();
    return measureOpen(services, path, expected);
}
