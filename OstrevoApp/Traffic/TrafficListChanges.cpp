#include "Traffic/TrafficListChanges.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

TrafficListChanges changedTrafficRows(const TrafficEntryList& before, const TrafficEntryList& after) {
    return *changedTrafficRows(before, after, std::numeric_limits<qsizetype>::max());
}

namespace {

using ChunkSpan = std::vector<TrafficEntryList::ChunkPtr>;

// The chunks between the ends both lists share in place: a push touches a few chunks, so the rest is skipped
// by comparing pointers (whole groups of them at once), and only these few are hashed.
// maxChunks: more chunks in either middle give two empty spans.
std::pair<ChunkSpan, ChunkSpan> differingMiddles(const TrafficEntryList& before, const TrafficEntryList& after,
                                                 std::size_t maxChunks = std::numeric_limits<std::size_t>::max()) {
    const std::size_t head = TrafficEntryList::sharedHeadChunks(before, after);
    const std::size_t tail = TrafficEntryList::sharedTailChunks(before, after);
    if (std::max(before.chunks().size(), after.chunks().size()) - head - tail > maxChunks) {
        return {};
    }
    const auto middle = [&](const TrafficEntryList& list) {
        const TrafficEntryList::Chunks chunks = list.chunks();
        ChunkSpan span;
        span.reserve(chunks.size() - head - tail);
        auto it = chunks.iteratorAt(head);
        for (std::size_t c = head; c + tail < chunks.size(); ++c, ++it) {
            span.push_back(*it);
        }
        return span;
    };
    return {middle(before), middle(after)};
}

// The last small answer on this thread: the sidebar's counts, the refresher and the list each ask it for
// the same two lists after a publish, and it costs a walk of the copied chunk row by row. It holds the
// chunks it was asked about, so none of them changes in place while it is kept (they are copied on write).
struct LastAnswer {
    ChunkSpan before;
    ChunkSpan after;
    qsizetype unshared = 0;
    // Leading rows of the middles identical at the same index in both.
    qsizetype sameInMiddle = 0;
    TrafficListChanges changes;
};

constexpr std::size_t keptChunks = 4;

// The rows of the chunks only one of two short middles holds.
qsizetype unsharedRowCount(const ChunkSpan& beforeMiddle, const ChunkSpan& afterMiddle) {
    const auto holds = [](const ChunkSpan& middle, const TrafficEntryList::ChunkPtr& chunk) {
        return std::find(middle.cbegin(), middle.cend(), chunk) != middle.cend();
    };
    qsizetype unshared = 0;
    for (const auto& chunk : beforeMiddle) {
        unshared += holds(afterMiddle, chunk) ? 0 : qsizetype(chunk->size());
    }
    for (const auto& chunk : afterMiddle) {
        unshared += holds(beforeMiddle, chunk) ? 0 : qsizetype(chunk->size());
    }
    return unshared;
}

LastAnswer& lastAnswer() {
    thread_local LastAnswer last;
    return last;
}

} // namespace

std::optional<TrafficListChanges> changedTrafficRows(const TrafficEntryList& before,
                                                     const TrafficEntryList& after, qsizetype maxRows) {
    auto [beforeMiddle, afterMiddle] = differingMiddles(before, after);
    LastAnswer& last = lastAnswer();
    if (beforeMiddle == last.before && afterMiddle == last.after) {
        if (last.unshared > maxRows) {
            return std::nullopt;
        }
        return last.changes;
    }
    std::unordered_set<const TrafficEntryList::Chunk*> beforeChunks;
    std::unordered_set<const TrafficEntryList::Chunk*> afterChunks;
    beforeChunks.reserve(beforeMiddle.size());
    afterChunks.reserve(afterMiddle.size());
    for (const auto& chunk : beforeMiddle) {
        beforeChunks.insert(chunk.get());
    }
    for (const auto& chunk : afterMiddle) {
        afterChunks.insert(chunk.get());
    }
    const auto unsharedRows = [](const ChunkSpan& middle, const auto& otherChunks) {
        std::vector<const TrafficRow*> rows;
        for (const auto& chunk : middle) {
            if (!otherChunks.contains(chunk.get())) {
                for (const TrafficRow& row : *chunk) {
                    rows.push_back(&row);
                }
            }
        }
        return rows;
    };
    qsizetype unshared = 0;
    for (const auto& chunk : beforeMiddle) {
        unshared += afterChunks.contains(chunk.get()) ? 0 : qsizetype(chunk->size());
    }
    for (const auto& chunk : afterMiddle) {
        unshared += beforeChunks.contains(chunk.get()) ? 0 : qsizetype(chunk->size());
    }
    if (unshared > maxRows) {
        return std::nullopt;
    }
    const std::vector<const TrafficRow*> was = unsharedRows(beforeMiddle, afterChunks);
    const std::vector<const TrafficRow*> is = unsharedRows(afterMiddle, beforeChunks);
    // A chunk copied for one change holds the rest of its rows unchanged in place: those ends are skipped
    // row by row, so only the rows between them are matched by id.
    std::size_t head = 0;
    while (head < was.size() && head < is.size() && was[head]->identical(*is[head])) {
        ++head;
    }
    std::size_t tail = 0;
    while (tail < was.size() - head && tail < is.size() - head &&
           was[was.size() - 1 - tail]->identical(*is[is.size() - 1 - tail])) {
        ++tail;
    }
    // Rows of the leading chunks only one list holds stand at the same index in both lists.
    const auto leadingUnshared = [](const ChunkSpan& middle, const auto& otherChunks) {
        std::size_t rows = 0;
        for (const auto& chunk : middle) {
            if (otherChunks.contains(chunk.get())) {
                break;
            }
            rows += chunk->size();
        }
        return rows;
    };
    const qsizetype sameInMiddle = qsizetype(std::min(
        {head, leadingUnshared(beforeMiddle, afterChunks), leadingUnshared(afterMiddle, beforeChunks)}));
    std::unordered_map<EntryId, std::size_t> removedAt;
    removedAt.reserve(was.size() - head - tail);
    for (std::size_t i = head; i + tail < was.size(); ++i) {
        removedAt.emplace(was[i]->id, i);
    }
    std::vector<bool> unchanged(was.size(), false);
    TrafficListChanges changes;
    for (std::size_t i = head; i + tail < is.size(); ++i) {
        const auto it = removedAt.find(is[i]->id);
        if (it != removedAt.end() && !unchanged[it->second] && was[it->second]->identical(*is[i])) {
            unchanged[it->second] = true; // moved to another chunk, otherwise the same
            continue;
        }
        changes.added.push_back(*is[i]);
    }
    for (std::size_t i = head; i + tail < was.size(); ++i) {
        if (!unchanged[i]) {
            changes.removed.push_back(*was[i]);
        }
    }
    if (beforeMiddle.size() <= keptChunks && afterMiddle.size() <= keptChunks) {
        last = {std::move(beforeMiddle), std::move(afterMiddle), unshared, sameInMiddle, changes};
    }
    return changes;
}

void rememberTrafficChanges(const TrafficEntryList& before, const TrafficEntryList& after,
                            TrafficListChanges changes, qsizetype sameLeading) {
    auto [beforeMiddle, afterMiddle] = differingMiddles(before, after, keptChunks);
    if (beforeMiddle.empty() && afterMiddle.empty()) {
        return; // the lists share every chunk, or differ in too many to keep
    }
    const qsizetype unshared = unsharedRowCount(beforeMiddle, afterMiddle);
    const qsizetype sameInMiddle = std::max<qsizetype>(0, sameLeading - TrafficEntryList::sharedPrefix(before, after));
    lastAnswer() = {std::move(beforeMiddle), std::move(afterMiddle), unshared, sameInMiddle, std::move(changes)};
}

qsizetype sameLeadingTrafficRows(const TrafficEntryList& a, const TrafficEntryList& b) {
    const qsizetype shared = TrafficEntryList::sharedPrefix(a, b);
    if (shared == std::min(a.size(), b.size())) {
        return shared;
    }
    const auto [beforeMiddle, afterMiddle] = differingMiddles(a, b, keptChunks);
    const LastAnswer& last = lastAnswer();
    if (beforeMiddle.empty() || afterMiddle.empty() || beforeMiddle != last.before || afterMiddle != last.after) {
        return shared;
    }
    return shared + last.sameInMiddle;
}

qsizetype sharedTrafficSuffix(const TrafficEntryList& a, const TrafficEntryList& b) {
    // Not limited by the shared head: a list may share all its chunks with the other's last ones.
    const TrafficEntryList::Chunks left = a.chunks();
    const TrafficEntryList::Chunks right = b.chunks();
    const std::size_t head = TrafficEntryList::sharedHeadChunks(a, b);
    std::size_t tail = TrafficEntryList::sharedTailChunks(a, b);
    if (head + tail == std::min(left.size(), right.size()) && left.size() == right.size()) {
        tail += head;
    } else if (head + tail == std::min(left.size(), right.size())) {
        // Past the head too, chunk by chunk.
        auto l = left.iteratorAt(left.size() - tail);
        auto r = right.iteratorAt(right.size() - tail);
        while (l != left.begin() && r != right.begin() && *std::prev(l) == *std::prev(r)) {
            --l;
            --r;
            ++tail;
        }
    }
    return tail == 0 ? 0 : a.size() - a.chunkStart(left.size() - tail);
}
