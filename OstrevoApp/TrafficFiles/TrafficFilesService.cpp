#include "TrafficFiles/TrafficFilesService.h"

#include "ApiClient/Execution/RequestExecutor.h"
#include "Platform/Json.h"
#include "Platform/MainThread.h"
#include "Platform/Scheduler.h"
#include "Traffic/EntryReader.h"
#include "TrafficFiles/HarExport.h"
#include "TrafficFiles/HarImport.h"
#include "Session/ProxyManager.h"

#include <QDateTime>
#include <QPointer>

#include <memory>

namespace {

quint64 nowMs() {
    return static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
}

struct ReplayRun {
    QList<TrafficEntry> pending;
    QList<TrafficEntry> made;
    int succeeded = 0;
    qint64 timeoutSeconds = 30;
    std::function<void(int, int)> completion;
};

TrafficEntry replayEntry(const TrafficEntry& source, const RequestResult& result, quint64 start,
                         quint64 end) {
    TrafficEntry entry;
    entry.id = QStringLiteral("replay-%1-%2").arg(start).arg(Platform::newUuidString().left(8));
    entry.host = source.host;
    entry.scheme = source.scheme;
    entry.request = source.request;
    entry.request.timestamp = start;
    if (end >= start) {
        entry.durationMs = end - start;
    }
    entry.appName = QStringLiteral("HAR Replay");
    if (const auto* response = std::get_if<HttpResponse>(&result)) {
        entry.response = *response;
    } else {
        HttpResponse failed;
        failed.statusCode = 0;
        failed.statusText = std::get<RequestError>(result).errorDescription();
        failed.version = QStringLiteral("HTTP/1.1");
        failed.headers.insert(QStringLiteral("x-ostrevo-replay-error"), QStringLiteral("true"));
        failed.timestamp = end;
        entry.response = failed;
    }
    return entry;
}

} // namespace

TrafficFilesService::TrafficFilesService(ProxyManager& proxyManager, RequestExecutor& executor,
                                         Platform::Scheduler& scheduler, QObject* parent)
    : QObject(parent), proxyManager_(&proxyManager), executor_(executor), scheduler_(scheduler) {}

void TrafficFilesService::exportHar(bool redacted, std::function<void(const std::optional<QByteArray>&)> done) {
    if (!proxyManager_) {
        done(std::nullopt);
        return;
    }
    auto document = std::make_shared<std::optional<QByteArray>>();
    QList<TrafficRow> rows = proxyManager_->trafficStore().entries().toList();
    // The core holds none of the entries made here: their copies are taken now, on the main thread.
    EntryReader::LocalCopies local = EntryReader(scheduler_, &proxyManager_->feed()).localCopies(rows);
    scheduler_.background(
        this,
        [rows = std::move(rows), local = std::move(local), redacted, document] {
            *document = buildHarExport(EntryReader::fullCopiesNow(rows, local), redacted);
        },
        [document, done = std::move(done)] { done(*document); });
}

int TrafficFilesService::importHarEntries(const QByteArray& harData) {
    QList<TrafficEntry> entries = trafficEntriesFromHar(harData);
    if (entries.isEmpty()) {
        return 0;
    }
    const int count = static_cast<int>(entries.size());
    if (proxyManager_) {
        proxyManager_->insertLocalEntries(std::move(entries));
    }
    return count;
}

void TrafficFilesService::replayEntries(const QByteArray& harData, int maxEntries, qint64 timeoutSeconds,
                                 std::function<void(int, int)> completion) {
    auto run = std::make_shared<ReplayRun>();
    run->pending = trafficEntriesFromHar(harData).mid(0, std::max(0, maxEntries));
    run->timeoutSeconds = std::max<qint64>(0, timeoutSeconds);
    run->completion = std::move(completion);
    const int total = static_cast<int>(run->pending.size());
    QPointer<TrafficFilesService> self(this);
    RequestExecutor* executor = &executor_;

    // One request at a time; the main thread stays free while the core works on it.
    auto step = std::make_shared<std::function<void()>>();
    // The step holds itself weakly; each pending request holds it strongly, so it lives exactly as long as
    // needed.
    std::weak_ptr<std::function<void()>> weakStep = step;
    *step = [self, executor, run, total, weakStep] {
        const int done = static_cast<int>(run->made.size());
        if (done == total) {
            if (self && self->proxyManager_ && total > 0) {
                self->proxyManager_->insertLocalEntries(run->made);
            }
            if (run->completion) {
                run->completion(total, run->succeeded);
            }
            return;
        }
        const TrafficEntry source = run->pending.at(done);
        const quint64 start = nowMs();
        auto step = weakStep.lock();
        executor->execute(source.request, static_cast<quint64>(run->timeoutSeconds),
                                          [self, run, total, step, source, start](RequestResult result) {
                                              const quint64 end = nowMs();
                                              if (std::holds_alternative<HttpResponse>(result)) {
                                                  ++run->succeeded;
                                              }
                                              run->made.append(replayEntry(source, result, start, end));
                                              if (self) {
                                                  emit self->harReplayProgress(
                                                      static_cast<int>(run->made.size()), total);
                                              }
                                              (*step)();
                                          });
    };
    Platform::onMain([step] { (*step)(); });
}
