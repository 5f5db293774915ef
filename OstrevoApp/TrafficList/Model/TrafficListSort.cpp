#include "TrafficList/Model/TrafficListSort.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// Order of Unicode scalar values, canonically equivalent texts counting as equal.
int compareIdentifiers(QStringView a, QStringView b) {
    if (a == b) {
        return 0;
    }
    auto isAscii = [](QStringView s) {
        for (QChar c : s) {
            if (c.unicode() >= 0x80) {
                return false;
            }
        }
        return true;
    };
    if (isAscii(a) && isAscii(b)) {
        return a < b ? -1 : 1;
    }
    const QList<uint> left = a.toString().normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.toString().normalized(QString::NormalizationForm_C).toUcs4();
    if (left == right) {
        return 0;
    }
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end()) ? -1 : 1;
}

int compareIdentifiers(const EntryId& a, const EntryId& b) {
    if (a == b) {
        return 0;
    }
    return a.withText(
        [&b](QStringView x) { return b.withText([x](QStringView y) { return compareIdentifiers(x, y); }); });
}

using EntryMap = QHash<EntryId, const TrafficRow*>;

QList<TrafficRow> lookUp(const QList<EntryId>& ids, const EntryMap& map) {
    QList<TrafficRow> list;
    list.reserve(ids.size());
    for (const EntryId& id : ids) {
        if (const auto it = map.constFind(id); it != map.constEnd()) {
            list.append(*it.value());
        }
    }
    return list;
}

} // namespace

int compareEntries(const TrafficHead& a, const TrafficHead& b, TrafficColumn column, bool ascending) {
    const auto sortKey = trafficColumn(column).sortKey;
    int result = sortKey ? sortKey(a, b) : 0;
    if (result == 0) {
        result = compareIdentifiers(a.id, b.id);
    }
    return ascending ? result : -result;
}

TrafficEntryList sortedEntries(const TrafficEntryList& entries, const TrafficListSortMode& mode,
                               std::optional<TrafficListSortCacheState>& cache) {
    if (mode.isCaptureOrder()) {
        cache.reset();
        return entries;
    }
    const TrafficColumn column = mode.column;
    const bool ascending = mode.ascending;
    const qsizetype n = entries.size();

    EntryMap map;
    map.reserve(n);
    for (const TrafficRow& entry : entries) {
        if (!map.contains(entry.id)) { // the first entry of a repeated id wins
            map.insert(entry.id, &entry);
        }
    }

    const bool sameOrder = cache && cache->column == column && cache->ascending == ascending;
    bool reusable = false;
    if (sameOrder && cache->ids.size() == n) {
        const QSet<EntryId> cachedIds(cache->ids.cbegin(), cache->ids.cend());
        reusable = cachedIds.size() == map.size() &&
                   std::all_of(cachedIds.cbegin(), cachedIds.cend(),
                               [&](const EntryId& id) { return map.contains(id); });
        if (reusable) {
            QList<TrafficRow> list = lookUp(cache->ids, map);
            if (list.size() == n) {
                bool inOrder = true;
                for (qsizetype i = 1; i < list.size() && inOrder; ++i) {
                    inOrder = compareEntries(list[i - 1], list[i], column, ascending) != 1;
                }
                if (inOrder) {
                    return list;
                }
            }
        }
    }

    if (!reusable && sameOrder && n == cache->ids.size() + 1) {
        const QSet<EntryId> cachedIds(cache->ids.cbegin(), cache->ids.cend());
        QList<EntryId> added;
        for (auto it = map.cbegin(); it != map.cend() && added.size() < 2; ++it) {
            if (!cachedIds.contains(it.key())) {
                added.append(it.key());
            }
        }
        const bool cachedAllPresent = std::all_of(cachedIds.cbegin(), cachedIds.cend(),
                                                  [&](const EntryId& id) { return map.contains(id); });
        if (added.size() == 1 && cachedAllPresent) {
            const EntryId& newId = added.first();
            const TrafficHead& newEntry = *map.value(newId);
            qsizetype lo = 0;
            qsizetype hi = cache->ids.size();
            while (lo < hi) {
                const qsizetype mid = (lo + hi) / 2;
                const auto it = map.constFind(cache->ids[mid]);
                if (it == map.constEnd()) {
                    break;
                }
                if (compareEntries(newEntry, *it.value(), column, ascending) == -1) {
                    hi = mid;
                } else {
                    lo = mid + 1;
                }
            }
            QList<EntryId> ids = cache->ids;
            ids.insert(lo, newId);
            const QSet<EntryId> newIds(ids.cbegin(), ids.cend());
            if (ids.size() == n && newIds.size() == map.size()) {
                QList<TrafficRow> list = lookUp(ids, map);
                if (list.size() == n) {
                    cache = TrafficListSortCacheState{std::move(ids), column, ascending};
                    return list;
                }
            }
        }
    }

    QList<TrafficRow> sorted = entries.toList();
    std::stable_sort(sorted.begin(), sorted.end(), [&](const TrafficHead& a, const TrafficHead& b) {
        return compareEntries(a, b, column, ascending) == -1;
    });
    QList<EntryId> ids;
    ids.reserve(sorted.size());
    for (const TrafficHead& entry : sorted) {
        ids.append(entry.id);
    }
    cache = TrafficListSortCacheState{std::move(ids), column, ascending};
    return sorted;
}

TrafficRowOrder trafficRowOrder(const TrafficListSortMode& mode) {
    const TrafficColumn column = mode.column;
    const bool ascending = mode.ascending;
    return [column, ascending](const TrafficHead& a, const TrafficHead& b) {
        return compareEntries(a, b, column, ascending);
    };
}

bool placeChangedRows(TrafficEntryList& sorted, const TrafficListChanges& changes,
                      const TrafficRowOrder& order) {
    for (const TrafficRow& row : changes.removed) {
        const auto at =
            std::lower_bound(sorted.cbegin(), sorted.cend(), row,
                             [&](const TrafficHead& a, const TrafficHead& b) { return order(a, b) < 0; });
        if (at == sorted.cend() || at->id != row.id) {
            return false;
        }
        sorted.removeAt(at.index());
    }
    for (const TrafficRow& row : changes.added) {
        const auto at =
            std::upper_bound(sorted.cbegin(), sorted.cend(), row,
                             [&](const TrafficHead& a, const TrafficHead& b) { return order(a, b) < 0; });
        sorted.insert(at.index(), row);
    }
    return true;
}

namespace {

struct SortCancelled {};

} // namespace

std::optional<TrafficEntryList> sortedWhole(const TrafficEntryList& entries, const TrafficListSortMode& mode,
                                            const std::atomic<bool>& cancelled) {
    if (mode.isCaptureOrder()) {
        return entries;
    }
    QList<TrafficRow> sorted = entries.toList();
    const TrafficColumn column = mode.column;
    const bool ascending = mode.ascending;
    quint32 calls = 0;
    try {
        std::stable_sort(sorted.begin(), sorted.end(), [&](const TrafficHead& a, const TrafficHead& b) {
            if ((++calls & 0xFFFF) == 0 && cancelled.load(std::memory_order_relaxed)) {
                throw SortCancelled{};
            }
            return compareEntries(a, b, column, ascending) == -1;
        });
    } catch (const SortCancelled&) {
        return std::nullopt;
    }
    return TrafficEntryList(std::move(sorted));
}
