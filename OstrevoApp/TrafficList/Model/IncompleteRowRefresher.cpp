#include "TrafficList/Model/IncompleteRowRefresher.h"

#include "Platform/Scheduler.h"
#include "Session/ProxyManager.h"
#include "Traffic/EntryReader.h"

#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

IncompleteRowRefresher::IncompleteRowRefresher(ProxyManager& proxy, const EntryReader& reader,
                                               Platform::Scheduler& scheduler, QObject* parent)
    : QObject(parent), proxy_(proxy), reader_(reader), scheduler_(scheduler) {}

bool IncompleteRowRefresher::isIncomplete(const TrafficHead& entry) {
    return !entry.response && entry.request.method.trimmed().toUpper() != QLatin1String("CONNECT");
}

void IncompleteRowRefresher::refresh(const TrafficEntryList& entries) {
    latestEntries_ = entries;
    if (passScheduled_) {
        return; // the scheduled pass reads the newest list
    }
    passScheduled_ = true;
    QTimer::singleShot(delayMs, this, [this] { runPass(); });
}

void IncompleteRowRefresher::runPass() {
    // The list and the flag are taken here, on the main thread, before the pass goes to the background.
    passScheduled_ = false;
    // Taken, not kept: held until the next pass it would pin a whole superseded list in memory.
    TrafficEntryList entries = std::exchange(latestEntries_, {});
    if (entries.isEmpty()) {
        return;
    }
    // Finding the waiting exchanges visits every row of a long list, so it runs in the background too.
    auto ids = std::make_shared<QStringList>();
    scheduler_.background(
        this,
        [ids, entries = std::move(entries)] {
            for (const TrafficRow& entry : entries) {
                if (isIncomplete(entry)) {
                    ids->append(entry.id);
                    if (ids->size() == batchLimit) {
                        break;
                    }
                }
            }
        },
        [this, ids] {
            if (ids->isEmpty()) {
                return;
            }
            reader_.readAll(*ids, this, [this](const QList<TrafficEntry>& read) {
                QList<TrafficEntry> completed;
                for (const TrafficEntry& entry : read) {
                    if (entry.response) {
                        completed.append(entry);
                    }
                }
                if (completed.isEmpty()) {
                    return; // nothing learnt: the cycle ends until the store changes
                }
                // The feed merges them into its list; the store's change then starts the next pass.
                applyReadEntries(completed);
            });
        });
}

void IncompleteRowRefresher::applyReadEntries(const QList<TrafficEntry>& entries) {
    proxy_.feed().applyReadEntries(entries);
}
