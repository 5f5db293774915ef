// Lists that share chunks with the lists they were copied from: whatever was changed, and however the copies
// were taken, a list reads like the same rows chunked afresh, and the chunks two lists are said to share at
// either end are exactly those they hold in the same place (the change finder and the filter reuse what they
// found for those and look only at the rest).
#include "ChunkStarts.h"
#include "Traffic/TrafficEntryList.h"
#include "Traffic/TrafficListChanges.h"
#include "TrafficList/Model/TrafficListFilter.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

// Named: the test files of a folder are compiled together.
namespace listsharing {

constexpr int chunk = int(TrafficEntryList::chunkSize);
constexpr int group = int(TrafficEntryList::groupSize) * chunk;

TrafficRow entry(int n) {
    TrafficRow e;
    e.id = QStringLiteral("e%1").arg(n);
    e.request.timestamp = quint64(n);
    return e;
}

TrafficRow answered(int n) {
    TrafficRow e = entry(n);
    e.response = HttpResponse{};
    e.response->statusCode = quint16(200 + n % 300);
    return e;
}

// A row as a reader tells its versions apart: its id, and its status once answered.
QString version(const TrafficRow& e) {
    return e.id + (e.response ? QStringLiteral(":%1").arg(e.response->statusCode) : QString());
}

template <typename Rows> QStringList versions(const Rows& rows) {
    QStringList out;
    for (const TrafficRow& e : rows) {
        out << version(e);
    }
    return out;
}

QStringList versionsByIndex(const TrafficEntryList& list) {
    QStringList out;
    for (qsizetype i = 0; i < list.size(); ++i) {
        out << version(list.at(i));
    }
    return out;
}

// Chunk by chunk from either end, as the answer must be.
struct Sharing {
    std::size_t head = 0;
    std::size_t tail = 0;
};

Sharing sharingByWalk(const TrafficEntryList& a, const TrafficEntryList& b) {
    const auto left = chunkPointers(a);
    const auto right = chunkPointers(b);
    const std::size_t most = std::min(left.size(), right.size());
    Sharing s;
    while (s.head < most && left[s.head] == right[s.head]) {
        ++s.head;
    }
    while (s.head + s.tail < most && left[left.size() - 1 - s.tail] == right[right.size() - 1 - s.tail]) {
        ++s.tail;
    }
    return s;
}

QStringList without(const QStringList& from, const QStringList& other) {
    const QSet<QString> drop(other.cbegin(), other.cend());
    QStringList out = from;
    out.removeIf([&](const QString& v) { return drop.contains(v); });
    return out;
}

// A list as a reader sees it, and the answers it must give, worked out from its rows alone.
struct Seen {
    TrafficEntryList list;
    QStringList rows;
    QSet<QString> held;
    QStringList filtered; // the unanswered rows
};

TrafficListFilter incompleteOnly() {
    TrafficListFilter filter;
    filter.type = FilterManager::FilterType::incomplete;
    return filter;
}

// Checks that the list reads like its rows chunked afresh.
Seen seen(const TrafficEntryList& list, const QList<TrafficRow>& rows) {
    Seen s{list, versions(rows), {}, {}};
    s.held = QSet<QString>(s.rows.cbegin(), s.rows.cend());
    const TrafficEntryList afresh(rows);
    s.filtered = versions(filterTrafficEntries(afresh, incompleteOnly()));
    EXPECT_EQ(versions(list), s.rows);
    EXPECT_EQ(versionsByIndex(list), s.rows);
    EXPECT_EQ(list.size(), rows.size());
    EXPECT_TRUE(list == afresh) << "reads unlike the same rows chunked afresh";
    expectChunkStarts(list);
    return s;
}

QStringList without(const QStringList& from, const QSet<QString>& other) {
    QStringList out = from;
    out.removeIf([&](const QString& v) { return other.contains(v); });
    return out;
}

// What a view that followed the earlier list is told, and what it reuses, when it is given the later one.
void expectSharing(const Seen& earlier, const Seen& later) {
    const Sharing walked = sharingByWalk(earlier.list, later.list);
    EXPECT_EQ(TrafficEntryList::sharedHeadChunks(earlier.list, later.list), walked.head);
    EXPECT_EQ(TrafficEntryList::sharedHeadChunks(later.list, earlier.list), walked.head);
    EXPECT_EQ(TrafficEntryList::sharedTailChunks(earlier.list, later.list), walked.tail);
    EXPECT_EQ(TrafficEntryList::sharedTailChunks(later.list, earlier.list), walked.tail);
    const bool same = chunkPointers(earlier.list) == chunkPointers(later.list);
    EXPECT_EQ(earlier.list.sharesAll(later.list), same);
    EXPECT_EQ(later.list.sharesAll(earlier.list), same);

    const TrafficListChanges changes = changedTrafficRows(earlier.list, later.list);
    EXPECT_EQ(versions(changes.removed), without(earlier.rows, later.held));
    EXPECT_EQ(versions(changes.added), without(later.rows, earlier.held));

    // Following the earlier list, the filter tests only the chunks the later one changed.
    TrafficListFilterCache cache;
    filterTrafficEntries(earlier.list, incompleteOnly(), &cache);
    EXPECT_EQ(versions(filterTrafficEntries(later.list, incompleteOnly(), &cache)), later.filtered);
}

struct Step {
    const char* what;
    std::function<void(TrafficEntryList&, QList<TrafficRow>&)> apply;
};

int nextRow = 1000000;

void appendRows(TrafficEntryList& list, QList<TrafficRow>& rows, int count) {
    for (int i = 0; i < count; ++i) {
        const TrafficRow row = nextRow % 4 == 0 ? answered(nextRow) : entry(nextRow);
        ++nextRow;
        list.append(row);
        rows.append(row);
    }
}

void answerAt(TrafficEntryList& list, QList<TrafficRow>& rows, qsizetype at) {
    const TrafficRow row = answered(int(rows[at].request.timestamp));
    list.replace(at, row);
    rows.replace(at, row);
}

void insertAt(TrafficEntryList& list, QList<TrafficRow>& rows, qsizetype at) {
    const TrafficRow row = entry(nextRow++);
    list.insert(at, row);
    rows.insert(at, row);
}

void removeAt(TrafficEntryList& list, QList<TrafficRow>& rows, qsizetype at) {
    list.removeAt(at);
    rows.removeAt(at);
}

// The changes a capture makes, across chunk and group boundaries.
const std::vector<Step>& steps() {
    static const std::vector<Step> all = {
        {"one appended into a chunk with room", [](auto& l, auto& r) { appendRows(l, r, 1); }},
        {"appended until the last chunk is full",
         [](auto& l, auto& r) { appendRows(l, r, int(chunk - l.size() % chunk)); }},
        {"one appended past a full chunk", [](auto& l, auto& r) { appendRows(l, r, 1); }},
        {"appended into a new group",
         [](auto& l, auto& r) { appendRows(l, r, int(group - l.size() % group) + 3); }},
        {"the newest answered", [](auto& l, auto& r) { answerAt(l, r, l.size() - 1); }},
        {"a row of an old chunk answered", [](auto& l, auto& r) { answerAt(l, r, 5); }},
        {"a row of the middle group answered, one appended",
         [](auto& l, auto& r) {
             answerAt(l, r, group + chunk + 7);
             appendRows(l, r, 1);
         }},
        {"inserted into an old chunk until it splits",
         [](auto& l, auto& r) {
             for (int i = 0; i < chunk + 2; ++i) {
                 insertAt(l, r, chunk + 1);
             }
         }},
        {"removed from an old chunk", [](auto& l, auto& r) { removeAt(l, r, 2 * chunk + 3); }},
        {"removed from the front until a chunk and a group empty",
         [](auto& l, auto& r) {
             for (int i = 0; i < group + chunk + 1; ++i) {
                 removeAt(l, r, 0);
             }
         }},
        {"the last rows removed", [](auto& l, auto& r) {
             for (int i = 0; i < chunk / 2; ++i) {
                 removeAt(l, r, l.size() - 1);
             }
         }},
        {"cleared", [](auto& l, auto& r) {
             l.clear();
             r.clear();
         }},
        {"appended into the cleared list", [](auto& l, auto& r) { appendRows(l, r, chunk + 5); }},
    };
    return all;
}

QList<TrafficRow> startRows() {
    QList<TrafficRow> rows;
    for (int i = 0; i < 2 * group + 5; ++i) {
        rows.append(i % 4 == 0 ? answered(i) : entry(i));
    }
    return rows;
}

} // namespace listsharing

// One list changed step by step, as the capture's queue changes it, with a copy kept at every step (the views
// each hold one): the list after each step against every copy taken before, so copies of copies too.
TEST(TrafficEntryListSharing, ListsChangedStepByStepShareExactlyTheirUnchangedChunks) {
    using namespace listsharing;
    const QList<TrafficRow> start = startRows();
    TrafficEntryList appended;
    for (const TrafficRow& row : start) {
        appended.append(row);
    }
    for (const auto& [how, first] :
         {std::pair{"appended", appended}, std::pair{"chunked", TrafficEntryList(start)}}) {
        SCOPED_TRACE(how);
        TrafficEntryList list = first;
        QList<TrafficRow> rows = start;
        std::vector<Seen> copies{seen(list, rows)};
        for (const Step& step : steps()) {
            SCOPED_TRACE(step.what);
            step.apply(list, rows);
            const Seen now = seen(list, rows);
            // Against the copies of the last few steps and the first one.
            std::vector<std::size_t> backs{1, 2, 3, copies.size()};
            std::erase_if(backs, [&](std::size_t back) { return back > copies.size(); });
            backs.erase(std::unique(backs.begin(), backs.end()), backs.end());
            for (const std::size_t back : backs) {
                SCOPED_TRACE(testing::Message() << "against the copy taken " << back << " step(s) before");
                expectSharing(copies[copies.size() - back], now);
            }
            copies.push_back(now);
        }
        for (const Seen& copy : copies) {
            EXPECT_EQ(versions(copy.list), copy.rows) << "a copy changed with another";
        }
    }
}

// Copies that went apart: each changed on its own, an older copy changed in place after a newer one was taken
// from it, a copy of a changed copy. What both still hold in place is shared, nothing more.
TEST(TrafficEntryListSharing, CopiesChangedApartShareOnlyWhatBothStillHold) {
    using namespace listsharing;
    struct Case {
        const char* what;
        // From one list held by both: changes made to either, in order (true: the first).
        std::vector<std::pair<bool, Step>> changes;
    };
    const auto append = [](int n) {
        return Step{"append", [n](auto& l, auto& r) { appendRows(l, r, n); }};
    };
    const auto answer = [](qsizetype at) {
        return Step{"answer", [at](auto& l, auto& r) { answerAt(l, r, at < 0 ? l.size() + at : at); }};
    };
    const auto insert = [](qsizetype at) { return Step{"insert", [at](auto& l, auto& r) { insertAt(l, r, at); }}; };
    const auto remove = [](qsizetype at) { return Step{"remove", [at](auto& l, auto& r) { removeAt(l, r, at); }}; };
    const auto clear = Step{"clear", [](auto& l, auto& r) {
                                l.clear();
                                r.clear();
                            }};
    const Case cases[] = {
        {"both appended to", {{true, append(1)}, {false, append(1)}}},
        {"the first appended to past its chunk, the second answered at the end",
         {{true, append(chunk + 1)}, {false, answer(-1)}}},
        {"the second changed, then the first changed in place at the front",
         {{false, append(1)}, {true, answer(3)}}},
        {"the second changed, then the first changed in place in the middle group",
         {{false, append(2)}, {true, answer(group + 9)}}},
        {"the second changed, then the first changed in place at the end",
         {{false, answer(2)}, {true, answer(-1)}}},
        {"the second changed at the front, the first at the end", {{false, answer(0)}, {true, append(1)}}},
        {"both changed in the same old chunk", {{true, answer(chunk + 1)}, {false, answer(chunk + 2)}}},
        {"the first grew a chunk by inserts, the second appended",
         {{true, insert(group + 3)}, {true, insert(group + 3)}, {false, append(3)}}},
        {"the first lost its front rows, the second appended", {{true, remove(0)}, {false, append(1)}}},
        {"the first cleared and appended to, the second appended",
         {{true, clear}, {true, append(2)}, {false, append(2)}}},
        {"a group appended to each, then the first changed at the front",
         {{true, append(group)}, {false, append(group)}, {true, answer(0)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<TrafficRow> start = startRows();
        TrafficEntryList first(start);
        QList<TrafficRow> firstRows = start;
        TrafficEntryList second = first;
        QList<TrafficRow> secondRows = start;
        for (const auto& [toFirst, step] : c.changes) {
            if (toFirst) {
                step.apply(first, firstRows);
            } else {
                step.apply(second, secondRows);
            }
        }
        // A copy of the second taken and changed once more: three generations apart from the first.
        TrafficEntryList third = second;
        QList<TrafficRow> thirdRows = secondRows;
        appendRows(third, thirdRows, 1);
        const Seen lists[] = {seen(first, firstRows), seen(second, secondRows), seen(third, thirdRows)};
        for (const auto& [a, b] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{0, 2}, std::pair{2, 0},
                                   std::pair{1, 2}, std::pair{2, 1}}) {
            SCOPED_TRACE(testing::Message() << "list " << a + 1 << " followed by list " << b + 1);
            expectSharing(lists[a], lists[b]);
        }
    }
}
