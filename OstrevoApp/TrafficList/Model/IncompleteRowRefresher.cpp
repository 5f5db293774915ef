#include "TrafficList/Model/IncompleteRowRefresher.h"

#include "Platform/MainThread.h"
#include "Session/ProxyManager.h"

#include <QHash>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

IncompleteRowRefresher::IncompleteRowRefresher(ProxyManager& proxy, QObject* parent)
    : QObject(parent), proxy_(proxy) {}

bool IncompleteRowRefresher::isIncomplete(const TrafficEntry& entry) {
    return !entry.response && entry.request.method.trimmed().toUpper() != QLatin1String("CONNECT");
}

void IncompleteRowRefresher::refresh(const QList<TrafficEntry>& entries) {
    if (std::none_of(entries.cbegin(), entries.cend(), &IncompleteRowRefresher::isIncomplete)) {
        return;
    }
    latestEntries_ = entries;
    if (passScheduled_) {
        return; // the scheduled pass reads the newest list
    }
    passScheduled_ = true;
    QTimer::singleShot(delayMs, this, [this] { runPass(); });
}

void IncompleteRowRefresher::runPass() {
    // The list and the flag are taken here, on the main thread, before the reads go to the background.
    passScheduled_ = false;
    QStringList ids;
    for (const TrafficEntry& entry : std::as_const(latestEntries_)) {
        if (isIncomplete(entry)) {
            ids.append(entry.id);
            if (ids.size() == batchLimit) {
                break;
            }
        }
    }
    if (ids.isEmpty()) {
        return;
    }
    QPointer<IncompleteRowRefresher> self(this);
    ProxyManager* proxy = &proxy_;
    QThreadPool::globalInstance()->start(
        [self, proxy, ids] {
            QList<TrafficEntry> completed;
            for (const QString& id : ids) {
                std::optional<TrafficEntry> entry = proxy->entryFromCore(id);
                if (entry && entry->response && entry->id == id) {
                    completed.append(std::move(*entry));
                }
            }
            if (completed.isEmpty()) {
                return; // nothing learnt: the cycle ends until the store changes
            }
            Platform::postMain([self, completed = std::move(completed)] {
                if (!self) {
                    return;
                }
                self->applyReadEntries(completed);
                self->refresh(self->proxy_.trafficStore().entries());
            });
        },
        -1);
}

void IncompleteRowRefresher::applyReadEntries(const QList<TrafficEntry>& entries) {
    if (entries.isEmpty()) {
        return;
    }
    QHash<QString, TrafficEntry> reread;
    for (const TrafficEntry& entry : entries) {
        reread.insert(entry.id, entry);
    }
    TrafficEntriesStore& store = proxy_.trafficStore();
    const QList<TrafficEntry>& current = store.entries();
    QList<TrafficEntry> next = current;
    bool differs = false;
    for (qsizetype i = 0; i < next.size(); ++i) {
        const auto it = reread.constFind(current[i].id);
        if (it == reread.constEnd()) {
            continue;
        }
        TrafficEntry merged = current[i].merged(it.value(), false);
        if (!merged.identical(current[i])) {
            differs = true;
        }
        next[i] = std::move(merged);
    }
    if (differs) {
        store.setEntries(std::move(next));
    }
}
