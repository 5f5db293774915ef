// The chunked list the traffic views share: each copy keeps showing what it held when it was made while
// another copy is changed, and a list changed entry by entry reads like a flat list given the same changes.
#include "ChunkStarts.h"
#include "Traffic/TrafficEntryList.h"
#include "Traffic/TrafficListChanges.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

namespace {

TrafficRow entry(int n) {
    TrafficRow e;
    e.id = QStringLiteral("e%1").arg(n);
    e.request.timestamp = quint64(n);
    return e;
}

QStringList ids(const TrafficEntryList& list) {
    QStringList out;
    for (const TrafficRow& e : list) {
        out << e.id;
    }
    return out;
}

QStringList ids(const QList<TrafficRow>& list) {
    QStringList out;
    for (const TrafficRow& e : list) {
        out << e.id;
    }
    return out;
}

// Reads every entry by index too, so the index and the iterators agree.
QStringList idsByIndex(const TrafficEntryList& list) {
    QStringList out;
    for (qsizetype i = 0; i < list.size(); ++i) {
        out << list.at(i).id;
    }
    return out;
}

} // namespace

TEST(TrafficEntryList, CopiesKeepWhatTheyHeldWhileAnotherChanges) {
    const int chunk = int(TrafficEntryList::chunkSize);
    struct Edit {
        const char* what;
        std::function<void(TrafficEntryList&, QList<TrafficRow>&)> apply;
    };
    int next = 100000;
    const Edit edits[] = {
        {"appended past a chunk's end",
         [&](TrafficEntryList& l, QList<TrafficRow>& r) {
             for (int i = 0; i < chunk + 3; ++i) {
                 l.append(entry(next));
                 r.append(entry(next++));
             }
         }},
        {"inserted into one chunk until it splits",
         [&](TrafficEntryList& l, QList<TrafficRow>& r) {
             for (int i = 0; i < chunk + 1; ++i) {
                 l.insert(5, entry(next));
                 r.insert(5, entry(next++));
             }
         }},
        {"inserted at each chunk's first and last place",
         [&](TrafficEntryList& l, QList<TrafficRow>& r) {
             for (std::size_t c = 0; c < l.chunks().size(); ++c) {
                 const qsizetype at = l.chunkStart(c);
                 l.insert(at, entry(next));
                 r.insert(at, entry(next++));
             }
             l.insert(l.size(), entry(next));
             r.insert(r.size(), entry(next++));
         }},
        {"replaced here and there",
         [&](TrafficEntryList& l, QList<TrafficRow>& r) {
             for (qsizetype i = 0; i < l.size(); i += 97) {
                 l.replace(i, entry(next));
                 r.replace(i, entry(next++));
             }
         }},
        {"removed until a chunk empties",
         [&](TrafficEntryList& l, QList<TrafficRow>& r) {
             for (int i = 0; i < chunk + 10 && l.size() > 1; ++i) {
                 l.removeAt(1);
                 r.removeAt(1);
             }
         }},
        {"removed by a test",
         [&](TrafficEntryList& l, QList<TrafficRow>& r) {
             const auto odd = [](const TrafficRow& e) { return e.request.timestamp % 2 == 1; };
             EXPECT_EQ(l.removeIf(odd), r.removeIf(odd));
         }},
        {"removed from the end",
         [&](TrafficEntryList& l, QList<TrafficRow>& r) {
             while (l.size() > 3) {
                 l.removeAt(l.size() - 1);
                 r.removeAt(r.size() - 1);
             }
         }},
    };

    QList<TrafficRow> reference;
    for (int i = 0; i < 3 * chunk + 7; ++i) {
        reference.append(entry(i));
    }
    TrafficEntryList list(reference);
    std::vector<std::pair<TrafficEntryList, QStringList>> copies;
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        copies.emplace_back(list, ids(reference));
        edit.apply(list, reference);
        EXPECT_EQ(ids(list), ids(reference));
        EXPECT_EQ(idsByIndex(list), ids(reference));
        EXPECT_EQ(list.size(), reference.size());
        for (const auto& [copy, held] : copies) {
            EXPECT_EQ(ids(copy), held) << "a copy changed with another";
        }
    }
}

TEST(TrafficEntryList, SharedPrefixCountsOnlyEntriesInTheSameChunks) {
    const int chunk = int(TrafficEntryList::chunkSize);
    QList<TrafficRow> flat;
    for (int i = 0; i < 3 * chunk; ++i) {
        flat.append(entry(i));
    }
    const TrafficEntryList before(flat);
    struct Case {
        const char* what;
        std::function<void(TrafficEntryList&)> change;
        qsizetype shared;
    };
    const Case cases[] = {
        {"nothing changed", [](TrafficEntryList&) {}, 3 * chunk},
        {"one appended", [](TrafficEntryList& l) { l.append(entry(-1)); }, 3 * chunk},
        {"the last chunk changed", [&](TrafficEntryList& l) { l.replace(2 * chunk + 4, entry(-1)); },
         2 * chunk},
        {"the first changed", [](TrafficEntryList& l) { l.replace(0, entry(-1)); }, 0},
        {"the same entries copied afresh", [&](TrafficEntryList& l) { l = TrafficEntryList(flat); }, 0},
    };
    for (const Case& c : cases) {
        TrafficEntryList after = before;
        c.change(after);
        EXPECT_EQ(TrafficEntryList::sharedPrefix(before, after), c.shared) << c.what;
    }
}

// Lists long enough that their chunks fill several groups: every kind of change, repeated until chunks and
// groups split or empty, reads like the same changes made to a flat list; copies taken before keep what they
// held; and the change finder names exactly the rows one list holds and the other does not.
TEST(TrafficEntryList, ChangesAcrossManyChunkGroupsReadLikeAFlatList) {
    const int chunk = int(TrafficEntryList::chunkSize);
    const int group = int(TrafficEntryList::groupSize) * chunk;
    struct Edit {
        const char* what;
        std::function<void(TrafficEntryList&, QStringList&)> apply;
    };
    int next = 1000000;
    const auto insertAt = [&](TrafficEntryList& l, QStringList& r, qsizetype at) {
        l.insert(at, entry(next));
        r.insert(at, entry(next++).id);
    };
    const auto removeAt = [](TrafficEntryList& l, QStringList& r, qsizetype at) {
        l.removeAt(at);
        r.removeAt(at);
    };
    const Edit edits[] = {
        {"appended past a group's end",
         [&](TrafficEntryList& l, QStringList& r) {
             for (int i = 0; i < group + 3; ++i) {
                 insertAt(l, r, l.size());
             }
         }},
        {"inserted at one place until its group splits",
         [&](TrafficEntryList& l, QStringList& r) {
             const qsizetype at = l.size() - group / 2 + 1;
             for (int i = 0; i < group + chunk; ++i) {
                 insertAt(l, r, at);
             }
         }},
        {"inserted at the first and last place of each chunk",
         [&](TrafficEntryList& l, QStringList& r) {
             const std::size_t count = l.chunks().size();
             for (std::size_t c = 0; c < count; c += 7) {
                 const qsizetype start = l.chunkStart(c);
                 insertAt(l, r, start);
                 insertAt(l, r, start + qsizetype(l.chunks()[c]->size()) - 1);
             }
         }},
        {"one replaced in each of some chunks",
         [&](TrafficEntryList& l, QStringList& r) {
             for (qsizetype i = 3; i < l.size(); i += 3 * chunk + 11) {
                 l.replace(i, entry(next));
                 r.replace(i, entry(next++).id);
             }
         }},
        {"only the last changed",
         [&](TrafficEntryList& l, QStringList& r) {
             l.replace(l.size() - 1, entry(next));
             r.replace(r.size() - 1, entry(next++).id);
         }},
        {"removed from the front until a group empties",
         [&](TrafficEntryList& l, QStringList& r) {
             for (int i = 0; i < group + chunk + 5; ++i) {
                 removeAt(l, r, 0);
             }
         }},
        {"removed by a test",
         [&](TrafficEntryList& l, QStringList& r) {
             const auto picked = [](const TrafficRow& e) { return e.request.timestamp % 3 == 1; };
             EXPECT_EQ(l.removeIf(picked),
                       r.removeIf([](const QString& id) { return id.mid(1).toULongLong() % 3 == 1; }));
         }},
        {"removed from the end down to a few",
         [&](TrafficEntryList& l, QStringList& r) {
             while (l.size() > 3) {
                 removeAt(l, r, l.size() - 1);
             }
         }},
        {"appended again into an emptied list",
         [&](TrafficEntryList& l, QStringList& r) {
             while (!l.isEmpty()) {
                 removeAt(l, r, 0);
             }
             for (int i = 0; i < chunk + 1; ++i) {
                 insertAt(l, r, l.size());
             }
         }},
    };
    // The same rows, appended one by one and chunked whole at once.
    QList<TrafficRow> start;
    for (int i = 0; i < 3 * group + 7; ++i) {
        start.append(entry(i));
    }
    TrafficEntryList appended;
    for (const TrafficRow& row : start) {
        appended.append(row);
    }
    const QStringList startIds = ids(start);
    for (const auto& [how, first] :
         {std::pair{"appended", appended}, std::pair{"chunked", TrafficEntryList(start)}}) {
        SCOPED_TRACE(how);
        TrafficEntryList list = first;
        QStringList reference = startIds;
        std::vector<std::pair<TrafficEntryList, QStringList>> copies;
        for (const Edit& edit : edits) {
            SCOPED_TRACE(edit.what);
            const TrafficEntryList before = list;
            const QStringList idsBefore = reference;
            copies.emplace_back(list, idsBefore);
            edit.apply(list, reference);
            ASSERT_EQ(ids(list), reference);
            EXPECT_EQ(idsByIndex(list), reference);
            EXPECT_EQ(list.size(), reference.size());
            expectChunkStarts(list);
            const TrafficListChanges changes = changedTrafficRows(before, list);
            const QSet<QString> was(idsBefore.cbegin(), idsBefore.cend());
            const QStringList idsAfter = reference;
            const QSet<QString> is(idsAfter.cbegin(), idsAfter.cend());
            QStringList removed;
            for (const TrafficRow& row : changes.removed) {
                removed << row.id;
            }
            QStringList added;
            for (const TrafficRow& row : changes.added) {
                added << row.id;
            }
            QStringList gone = idsBefore;
            gone.removeIf([&](const QString& id) { return is.contains(id); });
            QStringList fresh = idsAfter;
            fresh.removeIf([&](const QString& id) { return was.contains(id); });
            EXPECT_EQ(removed, gone);
            EXPECT_EQ(added, fresh);
        }
        for (const auto& [copy, held] : copies) {
            EXPECT_EQ(ids(copy), held) << "a copy changed with another";
        }
    }
}

// Rows changed where they stand (a response arrived, a mark set): the change finder names the old version
// removed and the new one added, whatever else the copied chunk holds, and nothing for rows only copied.
TEST(TrafficEntryList, RowsChangedInPlaceReadAsOldGoneAndNewAdded) {
    const int chunk = int(TrafficEntryList::chunkSize);
    const int rows = 2 * chunk + 10;
    const auto changed = [](int n) {
        TrafficRow e = entry(n);
        e.request.url = QStringLiteral("http://x/answered");
        return e;
    };
    const auto named = [](const std::vector<TrafficRow>& list) {
        QStringList out;
        for (const TrafficRow& e : list) {
            out << e.id + (e.request.url.isEmpty() ? QString() : QStringLiteral("*"));
        }
        return out;
    };
    struct Case {
        const char* what;
        std::vector<int> replaced; // rows given a new version in place
        std::vector<int> copied;   // rows written again unchanged: their chunk is copied
        QStringList removed;
        QStringList added;
    };
    const Case cases[] = {
        {"none changed, a chunk copied", {}, {chunk + 3}, {}, {}},
        {"the first", {0}, {}, {"e0"}, {"e0*"}},
        {"the last", {rows - 1}, {}, {QStringLiteral("e%1").arg(rows - 1)},
         {QStringLiteral("e%1*").arg(rows - 1)}},
        {"both ends of one chunk",
         {chunk, 2 * chunk - 1},
         {},
         {QStringLiteral("e%1").arg(chunk), QStringLiteral("e%1").arg(2 * chunk - 1)},
         {QStringLiteral("e%1*").arg(chunk), QStringLiteral("e%1*").arg(2 * chunk - 1)}},
        {"one beside rows only copied", {chunk + 5}, {chunk + 4, chunk + 6}, {QStringLiteral("e%1").arg(chunk + 5)},
         {QStringLiteral("e%1*").arg(chunk + 5)}},
    };
    TrafficEntryList before;
    for (int i = 0; i < rows; ++i) {
        before.append(entry(i));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrafficEntryList after = before;
        for (const int i : c.replaced) {
            after.replace(i, changed(i));
        }
        for (const int i : c.copied) {
            after.replace(i, entry(i));
        }
        const TrafficListChanges changes = changedTrafficRows(before, after);
        EXPECT_EQ(named(changes.removed), c.removed);
        EXPECT_EQ(named(changes.added), c.added);
        const TrafficListChanges back = changedTrafficRows(after, before);
        EXPECT_EQ(named(back.removed), c.added);
        EXPECT_EQ(named(back.added), c.removed);
    }
    // Every row changed: every old version gone and every new one added, in list order.
    TrafficEntryList after;
    QStringList was;
    QStringList is;
    for (int i = 0; i < rows; ++i) {
        after.append(changed(i));
        was << QStringLiteral("e%1").arg(i);
        is << QStringLiteral("e%1*").arg(i);
    }
    const TrafficListChanges changes = changedTrafficRows(before, after);
    EXPECT_EQ(named(changes.removed), was);
    EXPECT_EQ(named(changes.added), is);
}

// The views ask the change finder about the same two lists after each publish; asked again, it answers for
// the lists as they are then: a row changed where it stands since (in a chunk no other list holds) is read
// anew, and a row limit holds for an answer it has given.
TEST(TrafficEntryList, ChangesAskedAgainFollowTheListsAsTheyAreNow) {
    const int rows = int(TrafficEntryList::chunkSize) + 10;
    const auto answered = [](int n) {
        TrafficRow e = entry(n);
        e.response = HttpResponse{};
        e.response->statusCode = quint16(200 + n);
        return e;
    };
    const auto named = [](const std::vector<TrafficRow>& list) {
        QStringList out;
        for (const TrafficRow& e : list) {
            out << e.id + (e.response ? QStringLiteral(":%1").arg(e.response->statusCode) : QString());
        }
        return out;
    };
    TrafficEntryList before;
    for (int i = 0; i < rows; ++i) {
        before.append(entry(i));
    }
    const QString last = QStringLiteral("e%1").arg(rows);
    TrafficEntryList after = before;
    after.append(entry(rows));

    struct Step {
        const char* what;
        std::function<void()> change; // applied to the later list before asking
        qsizetype maxRows;            // the copied chunks hold 21 rows
        QStringList removed;
        QStringList added;
    };
    const Step steps[] = {
        {"a new row", [] {}, 1024, {}, {last}},
        {"the same lists, fewer rows allowed than the copied chunks hold", [] {}, 20, {}, {last}},
        {"the new row answered in place", [&] { after.replace(rows, answered(rows)); }, 21, {},
         {last + QStringLiteral(":%1").arg(200 + rows)}},
        {"an older row answered in place too",
         [&] { after.replace(rows - 1, answered(rows - 1)); },
         1024,
         {QStringLiteral("e%1").arg(rows - 1)},
         {QStringLiteral("e%1:%2").arg(rows - 1).arg(199 + rows), last + QStringLiteral(":%1").arg(200 + rows)}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        for (const char* ask : {"first", "again"}) {
            SCOPED_TRACE(ask);
            const TrafficListChanges changes = changedTrafficRows(before, after);
            EXPECT_EQ(named(changes.removed), step.removed);
            EXPECT_EQ(named(changes.added), step.added);
            const std::optional<TrafficListChanges> limited = changedTrafficRows(before, after, step.maxRows);
            ASSERT_EQ(limited.has_value(), step.maxRows >= 21);
            if (limited) {
                EXPECT_EQ(named(limited->removed), step.removed);
                EXPECT_EQ(named(limited->added), step.added);
            }
        }
        const TrafficListChanges back = changedTrafficRows(after, before);
        EXPECT_EQ(named(back.removed), step.added);
        EXPECT_EQ(named(back.added), step.removed);
    }
}

// The table skips the leading rows both lists hold unchanged at the same index. Never more than the lists
// really share in place (a row skipped wrongly would keep showing its old look); once the change finder has
// read the copied chunk of these very lists, its rows before the first change are known without a read.
TEST(TrafficEntryList, LeadingRowsKeptInPlaceAreNeverOverstated) {
    const int chunk = int(TrafficEntryList::chunkSize);
    const int rows = 2 * chunk + 40; // the last chunk holds rows 2 * chunk on
    const auto answered = [](int n) {
        TrafficRow e = entry(n);
        e.response = HttpResponse{};
        e.response->statusCode = 201;
        return e;
    };
    struct Case {
        const char* what;
        std::function<void(TrafficEntryList&)> change;
        qsizetype known; // once the changes were read
    };
    const Case cases[] = {
        {"nothing changed", [](TrafficEntryList&) {}, rows},
        {"a row appended", [&](TrafficEntryList& l) { l.append(entry(rows)); }, rows},
        {"the last row answered", [&](TrafficEntryList& l) { l.replace(rows - 1, answered(rows - 1)); }, rows - 1},
        {"a row of the last chunk answered, one appended",
         [&](TrafficEntryList& l) {
             l.replace(2 * chunk + 5, answered(2 * chunk + 5));
             l.append(entry(rows));
         },
         2 * chunk + 5},
        {"a row inserted into the last chunk",
         [&](TrafficEntryList& l) { l.insert(2 * chunk + 7, entry(100000)); }, 2 * chunk + 7},
        {"a row of the last chunk removed", [&](TrafficEntryList& l) { l.removeAt(2 * chunk + 9); }, 2 * chunk + 9},
        {"a row of the first chunk answered", [&](TrafficEntryList& l) { l.replace(3, answered(3)); }, 3},
        {"the last chunk rewritten unchanged",
         [&](TrafficEntryList& l) { l.replace(2 * chunk + 2, entry(2 * chunk + 2)); }, rows},
    };
    TrafficEntryList before;
    for (int i = 0; i < rows; ++i) {
        before.append(entry(i));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrafficEntryList after = before;
        c.change(after);
        qsizetype inPlace = 0;
        while (inPlace < std::min(before.size(), after.size()) && before[inPlace].identical(after[inPlace])) {
            ++inPlace;
        }
        ASSERT_EQ(inPlace, c.known);
        for (const char* asked : {"unread", "read"}) {
            SCOPED_TRACE(asked);
            if (std::string_view(asked) == "read") {
                (void)changedTrafficRows(before, after);
            }
            const qsizetype same = sameLeadingTrafficRows(before, after);
            EXPECT_LE(same, inPlace);
            EXPECT_GE(same, TrafficEntryList::sharedPrefix(before, after));
            if (std::string_view(asked) == "read") {
                EXPECT_EQ(same, c.known);
                // Lists of other chunks in the same middle places are not answered from what was read.
                TrafficEntryList otherBefore = before;
                otherBefore.replace(0, entry(0));
                TrafficEntryList otherAfter = after;
                otherAfter.replace(0, answered(0));
                EXPECT_EQ(sameLeadingTrafficRows(otherBefore, otherAfter), 0);
            }
        }
    }
}

// As the app hands lists on: one thread changes its list and hands a copy on after each change while another
// reads the copies and lets them go, so the chunks and groups one thread copies are freed on the other.
TEST(TrafficEntryList, CopiesHandedToAnotherThreadKeepTheirRows) {
    const int rows = 2 * int(TrafficEntryList::groupSize) * int(TrafficEntryList::chunkSize) + 300;
    std::mutex handOver;
    std::optional<TrafficEntryList> handed;
    bool finished = false;
    QStringList faults;
    // Rows e<first>..e<first + size - 1> in order: the writer appends at the end and drops from the front.
    const auto check = [&faults](const TrafficEntryList& list) {
        if (list.isEmpty()) {
            return;
        }
        const int first = list.first().id.text().mid(1).toInt();
        for (const qsizetype at : {qsizetype(0), list.size() / 3, list.size() / 2, list.size() - 1}) {
            if (list.at(at).id.text() != QStringLiteral("e%1").arg(first + int(at))) {
                faults << QStringLiteral("row %1 of %2 is %3").arg(at).arg(list.size()).arg(list.at(at).id.text());
            }
        }
    };
    std::thread reader([&] {
        TrafficEntryList held;
        for (;;) {
            std::optional<TrafficEntryList> next;
            bool done = false;
            {
                const std::lock_guard lock(handOver);
                next.swap(handed);
                done = finished;
            }
            if (next) {
                held = std::move(*next); // the copy held before is let go here
                check(held);
            } else if (done) {
                break;
            } else {
                std::this_thread::yield();
            }
        }
    });
    TrafficEntryList list;
    int dropped = 0;
    for (int n = 0; n < rows; ++n) {
        list.append(entry(n));
        if (n % 97 == 96) {
            list.removeAt(0);
            ++dropped;
        }
        const std::lock_guard lock(handOver);
        handed = list;
    }
    {
        const std::lock_guard lock(handOver);
        finished = true;
    }
    reader.join();
    EXPECT_TRUE(faults.isEmpty()) << faults.mid(0, 5).join(QStringLiteral("; ")).toStdString();
    QStringList expected;
    for (int n = dropped; n < rows; ++n) {
        expected << entry(n).id;
    }
    EXPECT_EQ(ids(list), expected);
    EXPECT_EQ(idsByIndex(list), expected);
}

// Rows appended at the end go into the room after the last chunk's rows, which other copies share: lists
// copied from one at any point and then appended to, changed or cut back each read only their own rows,
// whoever took that room first.
TEST(TrafficEntryList, ListsAppendedFromOneCopyKeepTheirOwnRows) {
    const int chunk = int(TrafficEntryList::chunkSize);
    const int group = int(TrafficEntryList::groupSize) * chunk;
    struct Case {
        const char* what;
        int rows;
    };
    const Case cases[] = {
        {"empty", 0},
        {"copied inside a chunk", 3 * chunk + 7},
        {"copied at a chunk's end", 2 * chunk},
        {"copied one before a chunk's end", 2 * chunk - 1},
        {"copied at a group's end", group},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrafficEntryList base;
        QStringList baseIds;
        for (int i = 0; i < c.rows; ++i) {
            base.append(entry(i));
            baseIds << entry(i).id;
        }
        struct Copy {
            TrafficEntryList list;
            QStringList expected;
        };
        std::vector<Copy> lists(3, Copy{base, baseIds});
        int next = 1000000;
        const auto append = [&next](Copy& copy) {
            copy.list.append(entry(next));
            copy.expected << entry(next++).id;
        };
        // Each takes turns at the room after the shared rows, past a chunk's end.
        for (int round = 0; round < chunk + 2; ++round) {
            for (std::size_t k = 0; k < lists.size(); k += (round % 2) + 1) {
                append(lists[k]);
            }
        }
        lists[0].list.replace(lists[0].list.size() - 1, entry(next));
        lists[0].expected.last() = entry(next++).id;
        lists[1].list.removeAt(lists[1].list.size() - 1);
        lists[1].expected.removeLast();
        append(lists[1]);
        lists[2].list.removeAt(0);
        lists[2].expected.removeFirst();
        append(lists[2]);
        append(lists[0]);
        const TrafficEntryList held = lists[0].list;
        append(lists[0]);
        EXPECT_EQ(ids(held), lists[0].expected.mid(0, lists[0].expected.size() - 1)) << "a copy of the first";
        EXPECT_EQ(ids(base), baseIds) << "the list they were copied from";
        for (std::size_t k = 0; k < lists.size(); ++k) {
            EXPECT_EQ(ids(lists[k].list), lists[k].expected) << "list " << k;
            EXPECT_EQ(idsByIndex(lists[k].list), lists[k].expected) << "list " << k;
        }
    }
}

// Two threads append to their own copies of one list at once: each reads its own rows after, none of the other's.
TEST(TrafficEntryList, CopiesAppendedToOnTwoThreadsKeepTheirOwnRows) {
    const int chunk = int(TrafficEntryList::chunkSize);
    TrafficEntryList base;
    for (int i = 0; i < chunk / 2; ++i) {
        base.append(entry(i));
    }
    const auto fill = [&base, chunk](TrafficEntryList& list, int from) {
        list = base;
        for (int n = from; n < from + 3 * chunk; ++n) {
            list.append(entry(n));
            const TrafficEntryList handedOn = list; // a copy held a moment, as a push hands one on
        }
    };
    TrafficEntryList first;
    TrafficEntryList second;
    std::thread other([&] { fill(second, 2000000); });
    fill(first, 1000000);
    other.join();
    for (const auto& [list, from] : {std::pair{&first, 1000000}, std::pair{&second, 2000000}}) {
        QStringList expected = ids(base);
        for (int n = from; n < from + 3 * chunk; ++n) {
            expected << entry(n).id;
        }
        EXPECT_EQ(ids(*list), expected);
        EXPECT_EQ(idsByIndex(*list), expected);
    }
}
