#include "Traffic/CapturedEntries.h"

#include <QSet>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

bool earlier(const TrafficEntry& entry, quint64 timestamp) { return entry.request.timestamp < timestamp; }
bool later(quint64 timestamp, const TrafficEntry& entry) { return timestamp < entry.request.timestamp; }

// Adds entries not held to the list (ascending by request time).
void insertAll(QList<TrafficEntry>& list, std::vector<TrafficEntry> added) {
    std::stable_sort(added.begin(), added.end(), [](const TrafficEntry& a, const TrafficEntry& b) {
        return a.request.timestamp < b.request.timestamp;
    });
    // Only the entries later than the first new one move; they are merged with the new ones in one pass.
    const auto from = std::upper_bound(list.cbegin(), list.cend(), added.front().request.timestamp, later) -
                      list.cbegin();
    std::vector<TrafficEntry> tail;
    tail.reserve(static_cast<std::size_t>(list.size() - from));
    for (qsizetype i = from; i < list.size(); ++i) {
        tail.push_back(std::move(list[i]));
    }
    // No reserve(): it would allocate exactly this size, so the next push would move the whole list again.
    list.resize(from);
    // On equal times the entry held first stays first, as one inserted alone would land after it.
    std::merge(std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()),
               std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()),
               std::back_inserter(list), [](const TrafficEntry& a, const TrafficEntry& b) {
                   return a.request.timestamp < b.request.timestamp;
               });
}

} // namespace

void CapturedEntries::replace(QList<TrafficEntry> entries) {
    list_ = std::move(entries);
    reindex();
}

void CapturedEntries::clear() {
    list_.clear();
    timestampById_.clear();
}

void CapturedEntries::reindex() {
    timestampById_.clear();
    timestampById_.reserve(list_.size());
    for (const TrafficEntry& entry : std::as_const(list_)) {
        timestampById_.insert(entry.id, entry.request.timestamp);
    }
}

qsizetype CapturedEntries::indexOf(const QString& id) const {
    const auto known = timestampById_.constFind(id);
    if (known == timestampById_.cend()) {
        return -1;
    }
    // Many entries share a millisecond: the id is looked for among those of its time only.
    auto it = std::lower_bound(list_.cbegin(), list_.cend(), known.value(), earlier);
    for (; it != list_.cend() && it->request.timestamp == known.value(); ++it) {
        if (it->id == id) {
            return it - list_.cbegin();
        }
    }
    return -1;
}

void CapturedEntries::insertInOrder(TrafficEntry entry) {
    const quint64 timestamp = entry.request.timestamp;
    timestampById_.insert(entry.id, timestamp);
    // New entries are nearly always the latest: appended without a search.
    if (list_.isEmpty() || list_.constLast().request.timestamp <= timestamp) {
        list_.append(std::move(entry));
        return;
    }
    const auto at = std::upper_bound(list_.cbegin(), list_.cend(), timestamp, later) - list_.cbegin();
    list_.insert(at, std::move(entry));
}

bool CapturedEntries::remove(const QList<QString>& ids) {
    QSet<QString> gone;
    for (const QString& id : ids) {
        if (timestampById_.remove(id) > 0) {
            gone.insert(id);
        }
    }
    if (gone.isEmpty()) {
        return false;
    }
    list_.removeIf([&gone](const TrafficEntry& entry) { return gone.contains(entry.id); });
    return true;
}

bool CapturedEntries::upsert(const QList<TrafficEntry>& entries, bool keepRequestBody, bool onlyKnown) {
    bool changed = false;
    // New entries are placed together at the end: one at a time, each one stored late would move every
    // entry after its place.
    std::vector<TrafficEntry> added;
    QHash<QString, std::size_t> addedAt;
    for (const TrafficEntry& incoming : entries) {
        const qsizetype at = indexOf(incoming.id);
        if (at < 0) {
            if (onlyKnown) {
                continue;
            }
            // Of one id given twice, the later one.
            const auto known = addedAt.constFind(incoming.id);
            if (known != addedAt.cend()) {
                added[known.value()] = incoming;
            } else {
                addedAt.insert(incoming.id, added.size());
                added.push_back(incoming);
            }
            timestampById_.insert(incoming.id, incoming.request.timestamp);
            continue;
        }
        const TrafficEntry& held = std::as_const(list_)[at];
        TrafficEntry next = held.merged(incoming, keepRequestBody);
        if (next.identical(held)) {
            continue;
        }
        changed = true;
        if (next.request.timestamp == held.request.timestamp) {
            list_[at] = std::move(next);
        } else {
            list_.removeAt(at);
            insertInOrder(std::move(next));
        }
    }
    if (!added.empty()) {
        insertAll(list_, std::move(added));
        changed = true;
    }
    return changed;
}
