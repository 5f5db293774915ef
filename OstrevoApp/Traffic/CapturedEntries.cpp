#include "Traffic/CapturedEntries.h"

#include <QSet>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

bool earlier(const TrafficRow& entry, quint64 timestamp) {
    return entry.request.timestamp < timestamp;
}
bool later(quint64 timestamp, const TrafficRow& entry) {
    return timestamp < entry.request.timestamp;
}

// Adds entries not held to the list (ascending by request time). New entries are nearly always the latest,
// so each lands in the last chunks; on equal times the entry held first stays first.
void insertAll(TrafficEntryList& list, std::vector<TrafficRow> added) {
    std::stable_sort(added.begin(), added.end(), [](const TrafficRow& a, const TrafficRow& b) {
        return a.request.timestamp < b.request.timestamp;
    });
    for (TrafficRow& entry : added) {
        const quint64 timestamp = entry.request.timestamp;
        if (list.isEmpty() || list.constLast().request.timestamp <= timestamp) {
            list.append(std::move(entry));
            continue;
        }
        const auto at = std::upper_bound(list.cbegin(), list.cend(), timestamp, later) - list.cbegin();
        list.insert(at, std::move(entry));
    }
}

} // namespace

void CapturedEntries::replace(TrafficEntryList entries) {
    // A whole read mostly gives the same entries at the same times, in chunks shared with the list held (some
    // of them newer versions): the index, by id to time, then stands as it is, and rebuilding it would cost
    // more than the read itself.
    const bool sameIndex = !indexStale_ && sameIdsAndTimes(entries, list_);
    list_ = std::move(entries);
    if (!sameIndex) {
        timestampById_.clear();
        indexStale_ = true;
    }
}

bool CapturedEntries::sameIdsAndTimes(const TrafficEntryList& a, const TrafficEntryList& b) {
    if (a.size() != b.size()) {
        return false;
    }
    const TrafficEntryList::Chunks chunksA = a.chunks();
    const TrafficEntryList::Chunks chunksB = b.chunks();
    auto ca = chunksA.begin();
    auto cb = chunksB.begin();
    qsizetype startA = 0; // of the chunk at ca
    qsizetype startB = 0;
    for (qsizetype i = 0; i < a.size();) {
        while (startA + qsizetype((*ca)->size()) <= i) {
            startA += qsizetype((*ca)->size());
            ++ca;
        }
        while (startB + qsizetype((*cb)->size()) <= i) {
            startB += qsizetype((*cb)->size());
            ++cb;
        }
        // A chunk both lists share from here on holds the same rows.
        if (startA == i && startB == i && *ca == *cb) {
            i += qsizetype((*ca)->size());
            continue;
        }
        const TrafficRow& x = (**ca)[std::size_t(i - startA)];
        const TrafficRow& y = (**cb)[std::size_t(i - startB)];
        if (x.request.timestamp != y.request.timestamp || x.id != y.id) {
            return false;
        }
        ++i;
    }
    return true;
}

void CapturedEntries::clear() {
    list_.clear();
    timestampById_.clear();
    indexStale_ = false;
}

void CapturedEntries::reindex() const {
    if (!indexStale_) {
        return;
    }
    indexStale_ = false;
    timestampById_.clear();
    timestampById_.reserve(list_.size());
    for (const TrafficRow& entry : std::as_const(list_)) {
        timestampById_.insert(entry.id, entry.request.timestamp);
    }
}

qsizetype CapturedEntries::indexOf(const EntryId& id) const {
    reindex();
    const std::optional<quint64> known = timestampById_.find(id);
    if (!known) {
        return -1;
    }
    // Many entries share a millisecond: the id is looked for among those of its time only.
    auto it = std::lower_bound(list_.cbegin(), list_.cend(), *known, earlier);
    for (; it != list_.cend() && it->request.timestamp == *known; ++it) {
        if (it->id == id) {
            return it - list_.cbegin();
        }
    }
    return -1;
}

void CapturedEntries::insertInOrder(TrafficRow entry) {
    reindex();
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
    bool removed = false;
    for (const QString& id : ids) {
        // Each found by its time, so removing a few costs what they are, not the list.
        for (qsizetype at = indexOf(id); at >= 0; at = indexOf(id)) {
            list_.removeAt(at);
            removed = true;
        }
        timestampById_.remove(id); // indexOf built the index
    }
    return removed;
}

bool CapturedEntries::upsert(const QList<TrafficRow>& entries, bool onlyKnown) {
    bool changed = false;
    // New entries are placed after the changes, in order of time.
    std::vector<TrafficRow> added;
    QHash<EntryId, std::size_t> addedAt;
    for (const TrafficRow& incoming : entries) {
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
            timestampById_.insert(incoming.id, incoming.request.timestamp); // indexOf built the index
            continue;
        }
        const TrafficRow& held = std::as_const(list_)[at];
        TrafficRow next = held.merged(incoming);
        if (next.identical(held)) {
            continue;
        }
        changed = true;
        if (next.request.timestamp == held.request.timestamp) {
            list_.replace(at, std::move(next));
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

bool CapturedEntries::holdsSameVersions(const QList<TrafficRow>& incoming) const {
    if (incoming.size() != list_.size()) {
        return false;
    }
    qsizetype i = 0;
    for (const TrafficRow& row : list_) {
        const TrafficRow& next = incoming[i++];
        if (next.versionKey == 0 || next.versionKey != row.versionKey || next.id != row.id) {
            return false;
        }
    }
    return true;
}

QList<TrafficRow> CapturedEntries::mergeSnapshot(const QList<TrafficRow>& incoming,
                                                 const TrafficEntryList& stored) {
    if (stored.isEmpty() || incoming.isEmpty()) {
        return incoming;
    }
    // The stored list is the previous push merged: its entries mostly stand at the same places, so the
    // leading run with the same ids is merged by position and only the rest goes through the table.
    qsizetype aligned = 0;
    while (aligned < incoming.size() && aligned < stored.size() &&
           incoming[aligned].id == stored[aligned].id) {
        ++aligned;
    }
    QHash<EntryId, qsizetype> index;
    index.reserve(stored.size() - aligned);
    for (qsizetype i = aligned; i < stored.size(); ++i) {
        index.insert(stored[i].id, i); // a repeated id keeps the later entry
    }
    // The result shares the incoming list (and so the decoder's); only an entry the merge changes is written,
    // so a push that carries everything the stored copies had costs no second list.
    QList<TrafficRow> result = incoming;
    for (qsizetype i = 0; i < incoming.size(); ++i) {
        const auto later = index.isEmpty() ? index.constEnd() : index.constFind(incoming[i].id);
        const TrafficRow* base = later != index.constEnd() ? &stored[later.value()]
                                 : i < aligned             ? &stored[i]
                                                           : nullptr;
        if (base && base->mergeKeeps(incoming[i])) {
            result[i] = base->merged(incoming[i]);
        }
    }
    return result;
}
