// The chunked list the traffic views share: each copy keeps showing what it held when it was made while
// another copy is changed, and a list changed entry by entry reads like a flat list given the same changes.
#include "Traffic/TrafficEntryList.h"

#include <QStringList>

#include <algorithm>
#include <functional>
#include <random>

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
        {"the last chunk changed", [&](TrafficEntryList& l) { l.replace(2 * chunk + 4, entry(-1)); }, 2 * chunk},
        {"the first changed", [](TrafficEntryList& l) { l.replace(0, entry(-1)); }, 0},
        {"the same entries copied afresh", [&](TrafficEntryList& l) { l = TrafficEntryList(flat); }, 0},
    };
    for (const Case& c : cases) {
        TrafficEntryList after = before;
        c.change(after);
        EXPECT_EQ(TrafficEntryList::sharedPrefix(before, after), c.shared) << c.what;
    }
}
