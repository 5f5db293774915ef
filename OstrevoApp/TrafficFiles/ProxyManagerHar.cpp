// HAR members of ProxyManager: export of the stored traffic, import and replay of HAR files as local entries.

#include "Session/ProxyManager.h"

#include "ApiClient/Execution/RequestExecutor.h"
#include "Platform/Json.h"
#include "Platform/MainThread.h"
#include "TrafficFiles/HarExport.h"
#include "TrafficFiles/HarImport.h"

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

std::optional<QByteArray> ProxyManager::exportHar(bool redacted) {
    QList<TrafficEntry> entries;
    entries.reserve(trafficStore_->entries().size());
    for (const auto& stored : trafficStore_->entries()) {
        entries.append(entryFromCore(stored.id).value_or(stored));
    }
    return buildHarExport(entries, redacted);
}

void ProxyManager::insertLocalEntries(const QList<TrafficEntry>& entries) {
    QList<TrafficEntry> combined = trafficStore_->entries();
    combined.append(entries);
    sortByRequestTimestamp(combined);
    applyStoredEntries(std::move(combined));
}

int ProxyManager::importHarEntries(const QByteArray& harData) {
    QList<TrafficEntry> entries = trafficEntriesFromHar(harData);
    if (entries.isEmpty()) {
        return 0;
    }
    const int count = static_cast<int>(entries.size());
    resetCallbackPayload();
    if (Platform::isMainThread()) {
        insertLocalEntries(entries);
    } else {
        QPointer<ProxyManager> self(this);
        Platform::postMain([self, entries = std::move(entries)] {
            if (self) {
                self->insertLocalEntries(entries);
            }
        });
    }
    return count;
}

void ProxyManager::replayEntries(const QByteArray& harData, int maxEntries, qint64 timeoutSeconds,
                                 std::function<void(int, int)> completion) {
    auto run = std::make_shared<ReplayRun>();
    run->pending = trafficEntriesFromHar(harData).mid(0, std::max(0, maxEntries));
    run->timeoutSeconds = std::max<qint64>(0, timeoutSeconds);
    run->completion = std::move(completion);
    const int total = static_cast<int>(run->pending.size());
    QPointer<ProxyManager> self(this);

    // One request at a time; the main thread stays free while the core works on it.
    auto step = std::make_shared<std::function<void()>>();
    // The step holds itself weakly; each pending request holds it strongly, so it lives exactly as long as
    // needed.
    std::weak_ptr<std::function<void()>> weakStep = step;
    *step = [self, run, total, weakStep] {
        const int done = static_cast<int>(run->made.size());
        if (done == total) {
            if (self && total > 0) {
                self->resetCallbackPayload();
                self->insertLocalEntries(run->made);
            }
            if (run->completion) {
                run->completion(total, run->succeeded);
            }
            return;
        }
        const TrafficEntry source = run->pending.at(done);
        const quint64 start = nowMs();
        auto step = weakStep.lock();
        RequestExecutor::shared().execute(source.request, static_cast<quint64>(run->timeoutSeconds),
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
