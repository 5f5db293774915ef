// The captured and the imported rows listed together: in request-time order (captured first on equal times),
// and, where one list's chunks lie whole between the other's rows, in those very chunks, so that the next
// join after a push shares all that the push left alone.
#include "Traffic/TrafficListJoin.h"
#include "ChunkStarts.h"
#include "Traffic/TrafficEntryList.h"
#include "TrafficFixtures.h"

#include <QStringList>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

// Named: the test files of a folder are compiled together.
namespace listjoin {

constexpr int chunk = int(TrafficEntryList::chunkSize);

TrafficRow row(const QString& id, quint64 time) {
    TrafficRow r;
    r.id = id;
    r.request.timestamp = time;
    return r;
}

// Rows named prefix0, prefix1, ... at these times.
QList<TrafficRow> rows(const QString& prefix, const std::vector<quint64>& times) {
    QList<TrafficRow> out;
    for (std::size_t i = 0; i < times.size(); ++i) {
        out.append(row(prefix + QString::number(i), times[i]));
    }
    return out;
}

std::vector<quint64> run(quint64 from, int count, quint64 step = 1) {
    std::vector<quint64> times;
    for (int i = 0; i < count; ++i) {
        times.push_back(from + quint64(i) * step);
    }
    return times;
}

// What the join must read as: a stable merge, captured rows first on equal times.
QStringList expectedOrder(const QList<TrafficRow>& captured, const QList<TrafficRow>& local) {
    QList<TrafficRow> merged;
    std::merge(
        captured.cbegin(), captured.cend(), local.cbegin(), local.cend(), std::back_inserter(merged),
        [](const TrafficRow& l, const TrafficRow& c) { return l.request.timestamp < c.request.timestamp; });
    return idsOf(merged);
}

TEST(TrafficListJoin, ReadsAsTheRowsOfBothInRequestTimeOrder) {
    struct Case {
        const char* name;
        std::vector<quint64> captured;
        std::vector<quint64> local;
    };
    std::vector<quint64> interleaved;
    for (quint64 t = 0; t < quint64(3 * chunk); t += 2) {
        interleaved.push_back(t);
    }
    std::vector<quint64> tied = run(1000, 2 * chunk + 7, 0);
    const std::vector<Case> cases = {
        {"no local rows", run(1, 5), {}},
        {"no captured rows", {}, run(1, 5)},
        {"an import older than the capture", run(100000, 3 * chunk + 5), run(1, 2 * chunk + 3)},
        {"an import newer than the capture", run(1, 2 * chunk + 3), run(100000, 3 * chunk + 5)},
        {"the same times in both", tied, tied},
        {"an import inside the capture", run(1, 4 * chunk, 10), run(chunk * 10 + 5, chunk / 2)},
        {"rows alternating one by one", interleaved, run(1, int(interleaved.size()), 2)},
        {"a capture inside the import", run(5000, 7), run(1, 3 * chunk, 10)},
        {"one row each side of the other", {50, 150}, run(60, 80)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<TrafficRow> captured = rows(QStringLiteral("c"), c.captured);
        const QList<TrafficRow> local = rows(QStringLiteral("l"), c.local);
        const TrafficEntryList joined =
            TrafficListJoin().join(TrafficEntryList(captured), TrafficEntryList(local));
        const QStringList expected = expectedOrder(captured, local);
        EXPECT_EQ(idsOf(joined), expected);
        ASSERT_EQ(joined.size(), expected.size());
        // Read by index as well as in order: the chunks' starts are right.
        expectChunkStarts(joined);
        for (qsizetype i = 0; i < joined.size(); i += 37) {
            EXPECT_EQ(joined.at(i).id, expected.at(i));
        }
    }
}

TEST(TrafficListJoin, KeepsTheChunksOfBothListsWhereTheyDoNotInterleave) {
    // An import of the morning beside a capture of the afternoon.
    const TrafficEntryList local(rows(QStringLiteral("l"), run(1, 5 * chunk + 11)));
    TrafficEntryList captured(rows(QStringLiteral("c"), run(100000, 3 * chunk + 2)));
    TrafficListJoin join;
    const TrafficEntryList first = join.join(captured, local);
    std::vector<const TrafficEntryList::Chunk*> both = chunkPointers(local);
    for (const TrafficEntryList::Chunk* c : chunkPointers(captured)) {
        both.push_back(c);
    }
    EXPECT_EQ(chunkPointers(first), both);

    // A push adds one captured row: the next join holds every chunk of the first but the captured list's
    // last.
    captured.append(row(QStringLiteral("new"), 200000));
    const TrafficEntryList second = join.join(captured, local);
    EXPECT_EQ(second.size(), first.size() + 1);
    EXPECT_EQ(second.last().id, QStringLiteral("new"));
    EXPECT_EQ(TrafficEntryList::sharedPrefix(first, second), first.size() - first.chunks().back()->size());
    // The rows the first join showed are still there, unchanged, in the first join.
    EXPECT_EQ(first.last().id, QStringLiteral("c%1").arg(3 * chunk + 1));
    EXPECT_EQ(first.size(), 8 * chunk + 13);
}

TEST(TrafficListJoin, CopiesOnlyTheRowsOfChunksThatInterleave) {
    // The capture's second chunk holds the one stretch of time the import has rows in.
    const TrafficEntryList captured(rows(QStringLiteral("c"), run(1, 3 * chunk, 10)));
    const TrafficEntryList local(
        rows(QStringLiteral("l"), {quint64(chunk * 10 + 55), quint64(chunk * 10 + 65)}));
    const TrafficEntryList joined = TrafficListJoin().join(captured, local);
    const auto kept = chunkPointers(joined);
    const auto from = chunkPointers(captured);
    EXPECT_EQ(kept.front(), from.front());
    EXPECT_EQ(kept.back(), from.back());
    EXPECT_EQ(joined.size(), 3 * chunk + 2);
}

TEST(TrafficListJoin, ANextJoinKeepsTheInterleavedChunksBothListsStillHoldInPlace) {
    // A file saved earlier in the session opened beside the rows captured then: every chunk interleaves.
    std::vector<quint64> even;
    std::vector<quint64> odd;
    for (quint64 t = 0; t < quint64(8 * chunk); t += 2) {
        even.push_back(t);
        odd.push_back(t + 1);
    }
    QList<TrafficRow> capturedRows = rows(QStringLiteral("c"), even);
    const QList<TrafficRow> localRows = rows(QStringLiteral("l"), odd);
    TrafficEntryList captured(capturedRows);
    const TrafficEntryList local(localRows);
    TrafficListJoin join;
    const TrafficEntryList first = join.join(captured, local);
    EXPECT_EQ(idsOf(first), expectedOrder(capturedRows, localRows));

    // Pushes: a new row at the end, then one answered in the middle (its chunk copied).
    captured.append(row(QStringLiteral("new"), quint64(9 * chunk)));
    capturedRows.append(row(QStringLiteral("new"), quint64(9 * chunk)));
    const TrafficEntryList second = join.join(captured, local);
    EXPECT_EQ(idsOf(second), expectedOrder(capturedRows, localRows));
    EXPECT_GE(TrafficEntryList::sharedPrefix(first, second), first.size() - 2 * chunk);

    TrafficRow answered = captured.at(2 * chunk);
    answered.response = HttpResponse{};
    captured.replace(2 * chunk, answered);
    capturedRows[2 * chunk] = answered;
    const TrafficEntryList third = join.join(captured, local);
    EXPECT_EQ(idsOf(third), expectedOrder(capturedRows, localRows));
    EXPECT_TRUE(third.at(4 * chunk).response.has_value());
    EXPECT_EQ(third.at(4 * chunk).id, answered.id);
    // The rows before the answered one's chunk were not copied again.
    EXPECT_GE(TrafficEntryList::sharedPrefix(second, third), 3 * chunk);

    // The local list cleared: the captured list as it is.
    const TrafficEntryList alone = join.join(captured, TrafficEntryList());
    EXPECT_TRUE(alone.sharesAll(captured));
}

} // namespace listjoin
