#include "TrafficFiles/TrafficFilesService.h"

#include "ApiClient/Execution/RequestExecutor.h"
#include "Platform/Json.h"
#include "Platform/MainThread.h"
#include "Platform/RuleFile.h"
#include "Platform/SaveFailures.h"
#include "Platform/Scheduler.h"
#include "Traffic/EntryReader.h"
#include "TrafficFiles/HarExport.h"
#include "TrafficFiles/HarImport.h"
#include "Session/ProxyManager.h"

#include <QDateTime>
#include <QFile>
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

std::shared_ptr<std::atomic<bool>> TrafficFilesService::begin(Transfer transfer) {
    running_ = transfer;
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    emit transferChanged();
    return cancelled_;
}

void TrafficFilesService::end() {
    running_ = Transfer::none;
    cancelled_.reset();
    emit transferChanged();
}

void TrafficFilesService::cancelTransfer() {
    if (cancelled_) {
        cancelled_->store(true);
    }
}

bool TrafficFilesService::exportHar(const QString& path, bool redacted,
                                    std::function<void(bool, const QString&)> done) {
    if (running_ != Transfer::none) {
        return false;
    }
    if (!proxyManager_) {
        done(false, QString());
        return true;
    }
    struct Outcome {
        bool written = false;
        QString failure;
    };
    auto outcome = std::make_shared<Outcome>();
    // A copy of the list shares its rows: holding it costs nothing while the list moves on.
    TrafficEntryList rows = proxyManager_->trafficStore().entries();
    // The core holds none of the entries made here: their copies are taken now, on the main thread.
    EntryReader::LocalCopies local = EntryReader(scheduler_, &proxyManager_->feed()).localCopies(rows);
    auto cancelled = begin(Transfer::exporting);
    QPointer<TrafficFilesService> self(this);
    scheduler_.background(
        this,
        [path, rows = std::move(rows), local = std::move(local), redacted, outcome, cancelled, self] {
            const qsizetype total = rows.size();
            const auto isCancelled = [cancelled] { return cancelled->load(); };
            // Entry by entry, each read then written, so the menu shows how far the export is.
            const auto entryAt = [&](qsizetype i) {
                TrafficEntry entry = EntryReader::fullCopyNow(rows.at(i), i, local);
                if ((i + 1) % 256 == 0 || i + 1 == total) {
                    const int finished = static_cast<int>(i + 1);
                    Platform::postMain([self, finished, total = static_cast<int>(total)] {
                        if (self && self->running_ == Transfer::exporting) {
                            emit self->transferProgress(finished, total);
                        }
                    });
                }
                return entry;
            };
            // The caller tells a failure in its own words.
            const Platform::SaveFailures::Quiet told;
            outcome->written = Platform::RuleFile::writeFileStreamed(
                path,
                [&](const Platform::RuleFile::PieceSink& sink) {
                    return writeHarExport(total, entryAt, redacted, sink, isCancelled);
                },
                isCancelled, &outcome->failure);
            if (cancelled->load()) {
                outcome->written = false;
                outcome->failure.clear();
            }
        },
        [self, outcome, done = std::move(done)] {
            if (self) {
                self->end();
            }
            done(outcome->written, outcome->failure);
        });
    return true;
}

bool TrafficFilesService::importHarFile(const QString& path, std::function<void(int)> done) {
    return readFile(path, true, std::move(done));
}

bool TrafficFilesService::readHarFile(const QString& path, std::function<void(int)> done) {
    return readFile(path, false, std::move(done));
}

bool TrafficFilesService::readFile(const QString& path, bool intoTraffic, std::function<void(int)> done) {
    if (running_ != Transfer::none) {
        return false;
    }
    struct Read {
        QByteArray bytes;
        // Entries going into the traffic list: each one's full copy kept by the feed as it is read, so the
        // file's entries are never all held at once.
        std::optional<TrafficFeed::LocalBatch> batch;
        int count = 0;
    };
    auto read = std::make_shared<Read>();
    if (intoTraffic && proxyManager_) {
        read->batch = proxyManager_->feed().localBatch();
    }
    auto cancelled = begin(Transfer::importing);
    emit transferProgress(0, 0);
    QPointer<TrafficFilesService> self(this);
    scheduler_.background(
        this,
        [path, read, cancelled, self] {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                return;
            }
            // In slices, so a cancel is taken while a large file is still being read.
            constexpr qint64 slice = qint64(8) << 20;
            if (file.size() > 0) {
                read->bytes.reserve(file.size());
            }
            while (!cancelled->load()) {
                const QByteArray part = file.read(slice);
                if (file.error() != QFileDevice::NoError) {
                    read->bytes.clear();
                    return;
                }
                if (part.isEmpty()) {
                    break;
                }
                read->bytes.append(part);
            }
            if (!cancelled->load()) {
                // The menu counts the entries read towards those in the file, as an export counts.
                const auto progress = [self](qsizetype finished, qsizetype total) {
                    Platform::postMain([self, finished = int(finished), total = int(total)] {
                        if (self && self->running_ == Transfer::importing) {
                            emit self->transferProgress(finished, total);
                        }
                    });
                };
                qsizetype count = 0;
                const bool whole = readHarEntries(
                    read->bytes,
                    [&](TrafficEntry&& entry) {
                        ++count;
                        if (read->batch) {
                            read->batch->add(std::move(entry));
                        }
                    },
                    [&] {
                        count = 0;
                        if (read->batch) {
                            read->batch->clear();
                        }
                    },
                    [cancelled] { return cancelled->load(); }, progress);
                read->count = whole ? static_cast<int>(count) : 0;
            }
            // Read into rows and copies: the bytes would only double what the list is about to hold.
            read->bytes = QByteArray();
            // Indexed here: on the main thread a million entries held the window for a second.
            if (read->batch && read->count > 0) {
                read->batch->index();
            }
        },
        [self, read, cancelled, intoTraffic, done = std::move(done)] {
            if (cancelled->load() || read->count == 0 || !intoTraffic || !self || !self->proxyManager_ ||
                !read->batch) {
                if (self) {
                    self->end();
                }
                done(cancelled->load() ? 0 : read->count);
                return;
            }
            TrafficFeed& feed = self->proxyManager_->feed();
            std::optional<TrafficFeed::LocalListed> listed = feed.localListedFor(*read->batch);
            if (!listed) {
                self->end();
                feed.insertLocalEntries(std::move(*read->batch));
                done(read->count);
                return;
            }
            // Joined with the rows listed now off the main thread too: with a million listed, the join held
            // the window for seconds. The import ends once its rows are listed.
            self->scheduler_.background(
                self,
                [read, listed = std::move(*listed)]() mutable { read->batch->merge(std::move(listed)); },
                [self, read, cancelled, done] {
                    self->end();
                    const bool kept = !cancelled->load();
                    if (!kept || !self->proxyManager_ ||
                        self->proxyManager_->feed().takeMerged(*read->batch)) {
                        // What the list held before and the batch's own rows are let go off the main thread.
                        auto left = std::make_shared<TrafficFeed::LocalBatch>(std::move(*read->batch));
                        read->batch.reset();
                        self->scheduler_.background(nullptr,
                                                    [left = std::move(left)]() mutable { left.reset(); }, {});
                    } else {
                        // The list changed while the batch was merged (cleared, other entries added).
                        self->proxyManager_->feed().insertLocalEntries(std::move(*read->batch));
                    }
                    done(kept ? read->count : 0);
                });
        });
    return true;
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
