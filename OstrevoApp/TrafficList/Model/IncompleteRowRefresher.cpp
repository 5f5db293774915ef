#include "TrafficList/Model/IncompleteRowRefresher.h"

#include "Platform/Scheduler.h"
#include "Session/ProxyManager.h"
#include "Traffic/EntryReader.h"

#include "Traffic/TrafficListChanges.h"

#include <QHash>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <vector>

struct IncompleteRowRefresher::Waiting {
    std::mutex mutex;
    TrafficEntryList passed;
    QHash<QString, quint64> order; // id -> when it was first seen waiting
    quint64 next = 0;

    // The waiting ids after entries replaced the list last passed, the first seen first, at most limit.
    QStringList follow(const TrafficEntryList& entries, qsizetype limit) {
        const std::lock_guard lock(mutex);
        const TrafficListChanges changes = changedTrafficRows(passed, entries);
        for (const TrafficRow& row : changes.removed) {
            order.remove(row.id);
        }
        for (const TrafficRow& row : changes.added) {
            if (isIncomplete(row) && !order.contains(row.id)) {
                order.insert(row.id, next++);
            }
        }
        passed = entries;
        std::vector<std::pair<quint64, QString>> first;
        first.reserve(std::size_t(order.size()));
        for (auto it = order.cbegin(); it != order.cend(); ++it) {
            first.emplace_back(it.value(), it.key());
        }
        const auto end = first.begin() + std::min<qsizetype>(limit, qsizetype(first.size()));
        std::partial_sort(first.begin(), end, first.end());
        QStringList ids;
        for (auto it = first.begin(); it != end; ++it) {
            ids.append(it->second);
        }
        return ids;
    }

    // Follows a few changed rows here when none waits and none of them is waiting: then no pass has anything
    // to read. False when a pass is needed, or the list is held by one.
    bool followQuietly(const TrafficEntryList& entries) {
        const std::unique_lock lock(mutex, std::try_to_lock);
        if (!lock.owns_lock() || !order.isEmpty()) {
            return false;
        }
        constexpr qsizetype followedRows = 1024;
        const std::optional<TrafficListChanges> changes = changedTrafficRows(passed, entries, followedRows);
        if (!changes) {
            return false;
        }
        if (std::any_of(changes->added.cbegin(), changes->added.cend(),
                        [](const TrafficRow& row) { return isIncomplete(row); })) {
            return false;
        }
        passed = entries;
        return true;
    }
};

#include <algorithm>
#include <memory>
#include <utility>

IncompleteRowRefresher::IncompleteRowRefresher(ProxyManager& proxy, const EntryReader& reader,
                                               Platform::Scheduler& scheduler, QObject* parent)
    : QObject(parent), proxy_(proxy), reader_(reader), scheduler_(scheduler),
      waiting_(std::make_shared<Waiting>()) {}

bool IncompleteRowRefresher::isIncomplete(const TrafficHead& entry) {
    return !entry.response && entry.request.method.trimmed().toUpper() != QLatin1String("CONNECT");
}

void IncompleteRowRefresher::refresh(const TrafficEntryList& entries) {
    if (passScheduled_) {
        latestEntries_ = entries;
        return; // the scheduled pass reads the newest list
    }
    // An exchange that arrives answered leaves nothing to read: no timer, no worker, no second turn of the
    // main thread.
    if (!entries.isEmpty() && waiting_->followQuietly(entries)) {
        return;
    }
    latestEntries_ = entries;
    passScheduled_ = true;
    QTimer::singleShot(delayMs, this, [this] { runPass(); });
}

void IncompleteRowRefresher::runPass() {
    // The list and the flag are taken here, on the main thread, before the pass goes to the background.
    passScheduled_ = false;
    // Taken, not kept: held until the next pass it would pin a whole superseded list in memory.
    TrafficEntryList entries = std::exchange(latestEntries_, {});
    if (entries.isEmpty()) {
        // Nothing waits: the list last passed is let go (in the background, it may be long).
        scheduler_.background(nullptr,
                              [waiting = waiting_] {
                                  const std::lock_guard lock(waiting->mutex);
                                  waiting->passed = {};
                                  waiting->order.clear();
                              },
                              {});
        return;
    }
    // The waiting exchanges follow the list by the rows that changed; a list replaced whole is gone through
    // whole, so the pass runs in the background.
    auto ids = std::make_shared<QStringList>();
    scheduler_.background(
        this,
        [ids, waiting = waiting_, entries = std::move(entries)] {
            *ids = waiting->follow(entries, batchLimit);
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
