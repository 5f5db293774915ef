#include "TrafficListTestSupport.h"

#include "Traffic/TrafficListChanges.h"
#include "TrafficList/Model/TrafficListSort.h"

#include <cmath>

namespace {

QStringList sortIds(const QList<TrafficEntry>& entries, const TrafficListSortMode& mode,
                    std::optional<TrafficListSortCacheState>& cache) {
    return idsOf(sortedEntries(entries, mode, cache));
}

TrafficEntry methodEntry(const QString& id, const QString& method) {
    EntryFields fields;
    fields.id = id;
    fields.method = method;
    return makeEntry(fields);
}

} // namespace

TEST(TrafficListSortTest, ColumnsOrderAscendingWithIdTieBreakAndDescendingIsTheExactReverse) {
    // a: 200, t=30; b: no response, t=10; c: 404, t=20; d: 200, t=20; e: 301, t=10
    const QList<TrafficEntry> entries = {makeEntry("a", 30, 200), makeEntry("b", 10, std::nullopt),
                                         makeEntry("c", 20, 404), makeEntry("d", 20, 200),
                                         makeEntry("e", 10, 301)};
    struct Case {
        TrafficColumn column;
        QStringList ascending;
    };
    const Case cases[] = {
        // no response first, then green (2xx), blue (3xx), orange (4xx); equal ranks by id
        {TrafficColumn::status, {"b", "a", "d", "e", "c"}},
        // codes ascending, a missing response counts as 999999 and goes last
        {TrafficColumn::code, {"a", "d", "e", "c", "b"}},
        // equal timestamps fall back to the id
        {TrafficColumn::time, {"b", "e", "c", "d", "a"}},
        // every method and client equal: pure id order
        {TrafficColumn::method, {"a", "b", "c", "d", "e"}},
        {TrafficColumn::client, {"a", "b", "c", "d", "e"}},
        // columns without a sort key leave every row tied: id order
        {TrafficColumn::url, {"a", "b", "c", "d", "e"}},
        {TrafficColumn::statusText, {"a", "b", "c", "d", "e"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(trafficColumnIndex(c.column));
        std::optional<TrafficListSortCacheState> cache;
        EXPECT_EQ(sortIds(entries, TrafficListSortMode::sorted(c.column, true), cache), c.ascending);
        QStringList reversed(c.ascending.rbegin(), c.ascending.rend());
        std::optional<TrafficListSortCacheState> descendingCache;
        EXPECT_EQ(sortIds(entries, TrafficListSortMode::sorted(c.column, false), descendingCache), reversed);
    }
}

TEST(TrafficListSortTest, MethodComparisonIgnoresCaseAndOrdersDigitRunsByValue) {
    EXPECT_EQ(
        compareEntries(methodEntry("x", "get"), methodEntry("y", "GET"), TrafficColumn::method, true),
        -1); // same method: the id decides
    EXPECT_EQ(
        compareEntries(methodEntry("y", "get"), methodEntry("x", "GET"), TrafficColumn::method, true),
        1);
    EXPECT_EQ(
        compareEntries(methodEntry("a", "M10"), methodEntry("b", "m9"), TrafficColumn::method, true),
        1);
    EXPECT_EQ(compareEntries(methodEntry("a", "POST"), methodEntry("b", "get"), TrafficColumn::method,
                             true),
              1);
    EXPECT_EQ(compareEntries(methodEntry("a", "POST"), methodEntry("a", "POST"),
                             TrafficColumn::method, false),
              0);
}

TEST(TrafficListSortTest, CaptureOrderReturnsInputAndClearsCache) {
    const QList<TrafficEntry> entries = {makeEntry("b", 2), makeEntry("a", 1)};
    std::optional<TrafficListSortCacheState> cache =
        TrafficListSortCacheState{{"a", "b"}, TrafficColumn::time, true};
    EXPECT_EQ(sortIds(entries, TrafficListSortMode::captureOrder(), cache), QStringList({"b", "a"}));
    EXPECT_FALSE(cache.has_value());

    std::optional<TrafficListSortCacheState> empty;
    EXPECT_TRUE(
        sortedEntries({}, TrafficListSortMode::sorted(TrafficColumn::code, true), empty).isEmpty());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->ids.isEmpty());
}

TEST(TrafficListSortTest, CacheIsReusedWhileTheOrderHoldsAndRebuiltWhenItBreaks) {
    const auto mode = TrafficListSortMode::sorted(TrafficColumn::code, true);
    QList<TrafficEntry> entries = {makeEntry("a", 1, 500), makeEntry("b", 2, 200), makeEntry("c", 3, 404)};
    std::optional<TrafficListSortCacheState> cache;
    EXPECT_EQ(sortIds(entries, mode, cache), QStringList({"b", "c", "a"}));
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->ids, QList<EntryId>({"b", "c", "a"}));

    // Same ids, still in order: the cached order is reused even though the input order differs.
    std::reverse(entries.begin(), entries.end());
    const auto before = cache;
    EXPECT_EQ(sortIds(entries, mode, cache), QStringList({"b", "c", "a"}));
    EXPECT_EQ(cache, before);

    // b's code changes to 503: the cached order is no longer sorted, so everything is sorted again.
    entries[1] = makeEntry("b", 2, 503);
    EXPECT_EQ(sortIds(entries, mode, cache), QStringList({"c", "a", "b"}));
    EXPECT_EQ(cache->ids, QList<EntryId>({"c", "a", "b"}));
}

TEST(TrafficListSortTest, OneNewEntryIsInsertedAfterItsEqualsAndMoreChangesSortInFull) {
    const auto ascending = TrafficListSortMode::sorted(TrafficColumn::code, true);
    const auto descending = TrafficListSortMode::sorted(TrafficColumn::code, false);
    const QList<TrafficEntry> base = {makeEntry("m", 1, 200), makeEntry("k", 2, 404), makeEntry("q", 3, 200)};

    std::optional<TrafficListSortCacheState> cache;
    EXPECT_EQ(sortIds(base, ascending, cache), QStringList({"m", "q", "k"}));
    // "n" ties with m and q on 200; the id puts it between them.
    EXPECT_EQ(sortIds(base + QList<TrafficEntry>{makeEntry("n", 4, 200)}, ascending, cache),
              QStringList({"m", "n", "q", "k"}));
    EXPECT_EQ(cache->ids, QList<EntryId>({"m", "n", "q", "k"}));

    std::optional<TrafficListSortCacheState> down;
    EXPECT_EQ(sortIds(base, descending, down), QStringList({"k", "q", "m"}));
    EXPECT_EQ(sortIds(base + QList<TrafficEntry>{makeEntry("n", 4, 200)}, descending, down),
              QStringList({"k", "q", "n", "m"}));

    // A replaced entry (same count, other id) and two additions at once both sort from scratch.
    QList<TrafficEntry> replaced = {makeEntry("m", 1, 200), makeEntry("k", 2, 404), makeEntry("a", 3, 100)};
    EXPECT_EQ(sortIds(replaced, ascending, cache), QStringList({"a", "m", "k"}));
    EXPECT_EQ(cache->ids, QList<EntryId>({"a", "m", "k"}));
    QList<TrafficEntry> grown =
        replaced + QList<TrafficEntry>{makeEntry("z", 5, 100), makeEntry("b", 6, 999)};
    EXPECT_EQ(sortIds(grown, ascending, cache), QStringList({"a", "z", "m", "k", "b"}));
    EXPECT_EQ(cache->ids, QList<EntryId>({"a", "z", "m", "k", "b"}));
}

TEST(TrafficListSortTest, ArrivingResponseReordersStatusColumn) {
    const auto mode = TrafficListSortMode::sorted(TrafficColumn::status, true);
    QList<TrafficEntry> entries = {makeEntry("a", 1, 500), makeEntry("b", 2, std::nullopt),
                                   makeEntry("c", 3, 200)};
    std::optional<TrafficListSortCacheState> cache;
    EXPECT_EQ(sortIds(entries, mode, cache), QStringList({"b", "c", "a"}));
    entries[1] = withResponse(entries[1], 503);
    EXPECT_EQ(sortIds(entries, mode, cache), QStringList({"c", "a", "b"}));
}

// A sorted list follows a change of the list it sorts by the rows that changed: each is placed by binary
// search, never by sorting the whole list again (the order's calls are counted), and the result is the whole
// sort's.
TEST(TrafficListSortTest, ChangedRowsArePlacedByBinarySearchWithoutAWholeSort) {
    constexpr int rows = 4096;
    QList<TrafficEntry> base;
    for (int i = 0; i < rows; ++i) {
        // Times out of capture order, so the sorted list is another order than the captured one.
        base.append(makeEntry(QStringLiteral("e%1").arg(i, 5, 10, QLatin1Char('0')),
                              quint64((i * 7919) % rows) * 10, 200));
    }
    struct Case {
        const char* name;
        std::function<void(TrafficEntryList&)> change;
    };
    const Case cases[] = {
        {"a new exchange sorting to the front",
         [](TrafficEntryList& l) { l.append(makeEntry("n", 1, 200)); }},
        {"a new exchange sorting into the middle",
         [](TrafficEntryList& l) { l.append(makeEntry("n", 20005, 200)); }},
        {"a new exchange sorting to the end",
         [](TrafficEntryList& l) { l.append(makeEntry("n", 99999, 200)); }},
        {"an exchange updated in place moves",
         [](TrafficEntryList& l) { l.replace(10, makeEntry(l.at(10).id, 5, 200)); }},
        {"an exchange removed", [](TrafficEntryList& l) { l.removeAt(2000); }},
    };
    const TrafficListSortMode mode = TrafficListSortMode::sorted(TrafficColumn::time, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TrafficEntryList before(base);
        std::optional<TrafficListSortCacheState> noCache;
        TrafficEntryList sorted = sortedEntries(before, mode, noCache);
        TrafficEntryList after = before;
        c.change(after);

        int calls = 0;
        const TrafficRowOrder order = trafficRowOrder(mode);
        const TrafficRowOrder counted = [&](const TrafficHead& a, const TrafficHead& b) {
            ++calls;
            return order(a, b);
        };
        const TrafficListChanges changes = changedTrafficRows(before, after);
        EXPECT_LE(changes.size(), 2);
        ASSERT_TRUE(placeChangedRows(sorted, changes, counted));
        std::optional<TrafficListSortCacheState> wholeCache;
        EXPECT_EQ(idsOf(sorted), idsOf(sortedEntries(after, mode, wholeCache)));
        // Two binary searches over 4,096 rows at most; a whole sort makes tens of thousands of calls.
        EXPECT_LE(calls, 2 * (int(std::log2(rows)) + 2));
    }
}
