#include "TrafficList/Model/TrafficListSort.h"

#include "Traffic/TrafficEntryDisplay.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace {

// Natural, case-insensitive, locale-aware order: "GET" and "get" tie, "item2" goes before "item10".
int localizedStandardCompare(const QString& a, const QString& b) {
    static const QCollator collator = [] {
        QLocale locale;
        // The C locale's collation is plain code-unit order, which ignores both options below.
        if (locale.language() == QLocale::C) {
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        }
        QCollator c(locale);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    const int result = collator.compare(a, b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

// Order of Unicode scalar values, canonically equivalent texts counting as equal.
int compareIdentifiers(const QString& a, const QString& b) {
    if (a == b) {
        return 0;
    }
    auto isAscii = [](const QString& s) {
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
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    if (left == right) {
        return 0;
    }
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end()) ? -1 : 1;
}

int statusRank(const TrafficHead& entry) {
    if (!entry.response) {
        return 0;
    }
    const QString name = statusColorName(entry);
    if (name == QLatin1String("green")) {
        return 1;
    }
    if (name == QLatin1String("blue")) {
        return 2;
    }
    if (name == QLatin1String("orange")) {
        return 3;
    }
    if (name == QLatin1String("red")) {
        return 4;
    }
    return 5;
}

template <typename T> int compareNumbers(T a, T b) {
    return a == b ? 0 : (a > b ? 1 : -1);
}

int rawCompare(const TrafficHead& a, const TrafficHead& b, TrafficListSortColumn column) {
    switch (column) {
    case TrafficListSortColumn::status:
        if (a.response && !b.response) {
            return 1;
        }
        if (!a.response && !b.response) {
            return 0;
        }
        return compareNumbers(statusRank(a), statusRank(b));
    case TrafficListSortColumn::method:
        return localizedStandardCompare(a.request.method, b.request.method);
    case TrafficListSortColumn::client:
        return localizedStandardCompare(a.clientName(), b.clientName());
    case TrafficListSortColumn::code: {
        if (a.response && !b.response) {
            return -1;
        }
        if (!a.response && !b.response) {
            return 0;
        }
        const quint64 left = a.response ? a.response->statusCode : 999999;
        const quint64 right = b.response ? b.response->statusCode : 999999;
        return compareNumbers(left, right);
    }
    case TrafficListSortColumn::time:
        return compareNumbers(a.request.timestamp, b.request.timestamp);
    }
    return 0;
}

using EntryMap = QHash<QString, const TrafficRow*>;

QList<TrafficRow> lookUp(const QStringList& ids, const EntryMap& map) {
    QList<TrafficRow> list;
    list.reserve(ids.size());
    for (const QString& id : ids) {
        if (const auto it = map.constFind(id); it != map.constEnd()) {
            list.append(*it.value());
        }
    }
    return list;
}

} // namespace

QString trafficListSortColumnRawValue(TrafficListSortColumn column) {
    switch (column) {
    case TrafficListSortColumn::status:
        return QStringLiteral("status");
    case TrafficListSortColumn::method:
        return QStringLiteral("method");
    case TrafficListSortColumn::client:
        return QStringLiteral("client");
    case TrafficListSortColumn::code:
        return QStringLiteral("code");
    case TrafficListSortColumn::time:
        return QStringLiteral("time");
    }
    return {};
}

std::optional<TrafficListSortColumn> trafficListSortColumnFromRawValue(const QString& rawValue) {
    for (auto column :
         {TrafficListSortColumn::status, TrafficListSortColumn::method, TrafficListSortColumn::client,
          TrafficListSortColumn::code, TrafficListSortColumn::time}) {
        if (trafficListSortColumnRawValue(column) == rawValue) {
            return column;
        }
    }
    return std::nullopt;
}

int compareEntries(const TrafficHead& a, const TrafficHead& b, TrafficListSortColumn column, bool ascending) {
    int result = rawCompare(a, b, column);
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
    const TrafficListSortColumn column = mode.column;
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
        const QSet<QString> cachedIds(cache->ids.cbegin(), cache->ids.cend());
        reusable = cachedIds.size() == map.size() &&
                   std::all_of(cachedIds.cbegin(), cachedIds.cend(),
                               [&](const QString& id) { return map.contains(id); });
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
        const QSet<QString> cachedIds(cache->ids.cbegin(), cache->ids.cend());
        QStringList added;
        for (auto it = map.cbegin(); it != map.cend() && added.size() < 2; ++it) {
            if (!cachedIds.contains(it.key())) {
                added.append(it.key());
            }
        }
        const bool cachedAllPresent = std::all_of(cachedIds.cbegin(), cachedIds.cend(),
                                                  [&](const QString& id) { return map.contains(id); });
        if (added.size() == 1 && cachedAllPresent) {
            const QString& newId = added.first();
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
            QStringList ids = cache->ids;
            ids.insert(lo, newId);
            const QSet<QString> newIds(ids.cbegin(), ids.cend());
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
    QStringList ids;
    ids.reserve(sorted.size());
    for (const TrafficHead& entry : sorted) {
        ids.append(entry.id);
    }
    cache = TrafficListSortCacheState{std::move(ids), column, ascending};
    return sorted;
}
