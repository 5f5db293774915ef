#include "TrafficList/Table/TrafficRowReuse.h"

#include "TrafficList/Model/TrafficColumns.h"

#include <QHash>

#include <algorithm>

std::vector<qsizetype> reusableTrafficRows(const TrafficEntryList& shown, qsizetype shownCount,
                                           const TrafficEntryList& next, qsizetype first,
                                           bool shownInTimeOrder) {
    // The rows before first hold the same exchanges in both lists, so an exchange of the rest can only have
    // been shown among the rest. A list narrowed or grown keeps the rows it shows in their order: they are
    // found walking the rows shown once. Those out of that order (new ones, another sort) are looked up, not
    // every row indexed.
    const qsizetype oldCount = std::min(shownCount, shown.size());
    const qsizetype newCount = std::max<qsizetype>(0, next.size() - first);
    std::vector<qsizetype> shownAt(size_t(newCount), -1); // each row's row before, by index from first
    if (oldCount > first) {
        const auto oldEnd = shown.cbegin() + oldCount;
        auto oldAt = shown.cbegin() + first;
        qsizetype walked = 0;
        for (auto it = next.cbegin() + first; it != next.cend(); ++it, ++walked) {
            const EntryId& id = it->id;
            const auto stamp = it->request.timestamp;
            auto scan = oldAt;
            // An exchange keeps its request time: rows of another time are passed without reading their ids
            // (a narrowing search passes most rows shown, and each id is a read elsewhere in memory). One
            // whose time changed is not found here and is looked up below.
            if (shownInTimeOrder) {
                // Rows shown in capture order are in time order: the rows of earlier times are leapt over.
                const auto earlier = [](const TrafficRow& row, quint64 at) {
                    return row.request.timestamp < at;
                };
                qsizetype step = 1;
                while (scan != oldEnd && scan->request.timestamp < stamp) {
                    const auto ahead = oldEnd - scan > step ? scan + step : oldEnd;
                    if (ahead != oldEnd && ahead->request.timestamp < stamp) {
                        scan = ahead;
                        step *= 2;
                    } else {
                        scan = std::lower_bound(scan, ahead, stamp, earlier);
                    }
                }
                while (scan != oldEnd && scan->request.timestamp == stamp && scan->id != id) {
                    ++scan;
                }
                if (scan != oldEnd && scan->request.timestamp != stamp) {
                    scan = oldEnd;
                }
            } else {
                while (scan != oldEnd && (scan->request.timestamp != stamp || scan->id != id)) {
                    ++scan;
                }
            }
            if (scan == oldEnd) {
                break;
            }
            shownAt[size_t(walked)] = scan.index();
            oldAt = scan + 1;
        }
        // The rest are looked up in an index of the shorter side: a search cleared at a million rows would
        // otherwise index every row coming back to find the few shown before.
        if (newCount - walked <= oldCount - first) {
            QHash<EntryId, qsizetype> wanted;
            wanted.reserve(newCount - walked);
            for (qsizetype i = first + walked; i < next.size(); ++i) {
                wanted.insert(next.at(i).id, i - first);
            }
            for (auto it = shown.cbegin() + first; it < oldEnd && !wanted.isEmpty(); ++it) {
                if (const auto found = wanted.find(it->id); found != wanted.end()) {
                    shownAt[size_t(found.value())] = it.index();
                    wanted.erase(found);
                }
            }
        } else {
            QHash<EntryId, qsizetype> byId;
            byId.reserve(oldCount - first);
            for (auto it = shown.cbegin() + first; it < oldEnd; ++it) {
                byId.insert(it->id, it.index());
            }
            auto it = next.cbegin() + first + walked;
            for (qsizetype at = walked; at < newCount && !byId.isEmpty(); ++at, ++it) {
                if (const auto found = byId.find(it->id); found != byId.end()) {
                    shownAt[size_t(at)] = found.value();
                    byId.erase(found);
                }
            }
        }
    }
    // A record is kept only for an exchange that still looks as it did.
    auto it = next.cbegin() + first;
    for (qsizetype at = 0; at < newCount; ++at, ++it) {
        qsizetype& before = shownAt[size_t(at)];
        if (before >= 0 && !trafficRowsLookSame(shown.at(before), *it)) {
            before = -1;
        }
    }
    return shownAt;
}
