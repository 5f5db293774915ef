#include "Traffic/TrafficRowsReader.h"

#include "Platform/ParallelSlices.h"
#include "Traffic/TrafficEntryReader.h"
#include "Traffic/TrafficSnapshotDecoder.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr qsizetype kRecordHead = 20;
// Below this many per part a slice costs more than it saves.
constexpr qsizetype kPerPart = 16384;
constexpr qsizetype kMostParts = 4;

struct Record {
    quint64 number = 0;
    quint64 key = 0;
    qsizetype at = 0;   // of the JSON in the payload
    qsizetype size = 0; // 0: left out, as held
};

quint64 littleEndian(const char* p, int width) {
    quint64 value = 0;
    for (int i = 0; i < width; ++i) {
        value |= quint64(static_cast<unsigned char>(p[i])) << (8 * i);
    }
    return value;
}

std::optional<std::vector<Record>> splitRecords(QByteArrayView payload) {
    std::vector<Record> records;
    const char* p = payload.data();
    const qsizetype n = payload.size();
    for (qsizetype i = 0; i < n;) {
        if (n - i < kRecordHead) {
            return std::nullopt;
        }
        const auto size = static_cast<qsizetype>(littleEndian(p + i + 16, 4));
        if (size > n - i - kRecordHead) {
            return std::nullopt;
        }
        records.push_back({littleEndian(p + i, 8), littleEndian(p + i + 8, 8), i + kRecordHead, size});
        i += kRecordHead + size;
    }
    return records;
}

// The held rows by number; of a number held twice, the later row.
class HeldIndex {
public:
    explicit HeldIndex(const TrafficEntryList& held) {
        byNumber_.reserve(std::size_t(held.size()));
        qsizetype i = 0;
        for (const TrafficRow& row : held) {
            if (const quint64 number = row.id.coreNumber()) {
                byNumber_.push_back({number, i});
            }
            ++i;
        }
        // Captured in order of time, which is nearly always the order of numbers: sorting is then one check.
        const auto less = [](const Slot& a, const Slot& b) { return a.number < b.number; };
        if (!std::is_sorted(byNumber_.begin(), byNumber_.end(), less)) {
            std::stable_sort(byNumber_.begin(), byNumber_.end(), less);
        }
    }

    // The held index of number, or -1; hint: where the last one was found (the next is mostly right after).
    qsizetype find(quint64 number, std::size_t& hint) const {
        if (number == 0 || byNumber_.empty()) {
            return -1;
        }
        std::size_t at = hint + 1;
        if (at >= byNumber_.size() || byNumber_[at].number != number ||
            (at + 1 < byNumber_.size() && byNumber_[at + 1].number == number)) {
            const auto it = std::upper_bound(byNumber_.begin(), byNumber_.end(), number,
                                             [](quint64 n, const Slot& s) { return n < s.number; });
            if (it == byNumber_.begin() || (it - 1)->number != number) {
                return -1;
            }
            at = std::size_t(it - byNumber_.begin()) - 1;
        }
        hint = at;
        return byNumber_[at].index;
    }

private:
    struct Slot {
        quint64 number;
        qsizetype index;
    };
    std::vector<Slot> byNumber_;
};

// Runs part(from, to) over [0, count) in up to kMostParts ranges side by side on pool's slices, at least
// perPart items each; the ranges start at multiples of align.
template <typename Part>
void inParts(QThreadPool& pool, qsizetype count, qsizetype align, const Part& part,
             qsizetype perPart = kPerPart) {
    const auto cores = qsizetype(std::max(1, QThread::idealThreadCount()));
    const auto parts = std::clamp<qsizetype>(count / perPart, 1, std::min(cores, kMostParts));
    const auto boundary = [&](qsizetype k) {
        return k == parts ? count : std::min(count, (count * k / parts) / align * align);
    };
    Platform::runSlices(pool, int(parts), [&](int k) { part(boundary(k), boundary(k + 1)); });
}

constexpr qsizetype kNotHeld = -1;

// Where each record's row is held: taken again (same bytes) or merged with (same id).
struct HeldMatch {
    std::vector<qsizetype> heldAt; // kNotHeld, or the held row of the record's id
    std::vector<char> same;        // the held row is this very version
};

HeldMatch matchHeld(QThreadPool& pool, const std::vector<Record>& records, const TrafficEntryList& held) {
    const auto count = qsizetype(records.size());
    const HeldIndex index(held);
    HeldMatch match{std::vector<qsizetype>(std::size_t(count), kNotHeld),
                    std::vector<char>(std::size_t(count), 0)};
    inParts(pool, count, 1, [&](qsizetype from, qsizetype to) {
        std::size_t hint = 0;
        for (qsizetype i = from; i < to; ++i) {
            const Record& record = records[std::size_t(i)];
            const qsizetype at = index.find(record.number, hint);
            if (at == kNotHeld) {
                continue;
            }
            match.heldAt[std::size_t(i)] = at;
            const quint64 key = held.at(at).versionKey;
            match.same[std::size_t(i)] = key != 0 && key == record.key;
        }
    });
    return match;
}

// A record without its text stands for a row held; one that is not cannot be read.
bool leavesOutOnlyHeld(const std::vector<Record>& records, const HeldMatch& match) {
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].size == 0 && !match.same[i]) {
            return false;
        }
    }
    return true;
}

// A run of rows of the list read: a held chunk whose rows all stand again in order, shared as it is, or
// records to fill a chunk of their own from.
struct Segment {
    qsizetype from = 0;
    qsizetype to = 0;
    TrafficEntryList::ChunkPtr chunk; // a held one, or filled from the records
};

// The held chunk starting at that index, if one does.
std::optional<std::size_t> heldChunkAt(const TrafficEntryList& held, qsizetype index) {
    std::size_t low = 0;
    std::size_t high = held.chunks().size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (held.chunkStart(middle) <= index) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == 0 || held.chunkStart(low - 1) != index) {
        return std::nullopt;
    }
    return low - 1;
}

std::vector<Segment> planSegments(const HeldMatch& match, const TrafficEntryList& held) {
    const auto count = qsizetype(match.heldAt.size());
    const qsizetype chunkRows = TrafficEntryList::chunkSize;
    const auto& heldChunks = held.chunks();
    std::vector<Segment> segments;
    qsizetype freshFrom = 0;
    const auto addFresh = [&](qsizetype upTo) {
        for (qsizetype from = freshFrom; from < upTo; from += chunkRows) {
            segments.push_back({from, std::min(upTo, from + chunkRows), nullptr});
        }
    };
    for (qsizetype i = 0; i < count;) {
        const qsizetype at = match.heldAt[std::size_t(i)];
        if (match.same[std::size_t(i)]) {
            if (const auto c = heldChunkAt(held, at)) {
                const auto n = qsizetype(heldChunks[*c]->size());
                bool whole = n > 0 && i + n <= count;
                for (qsizetype j = 1; whole && j < n; ++j) {
                    whole = match.same[std::size_t(i + j)] && match.heldAt[std::size_t(i + j)] == at + j;
                }
                if (whole) {
                    addFresh(i);
                    segments.push_back({i, i + n, heldChunks[*c]});
                    i += n;
                    freshFrom = i;
                    continue;
                }
            }
        }
        ++i;
    }
    addFresh(count);
    return segments;
}

// Fills the segments that are no held chunk, each part its own; false when a record cannot be read.
bool fillSegments(QThreadPool& pool, std::vector<Segment>& segments, const std::vector<Record>& records,
                  const HeldMatch& match, const TrafficEntryList& held, QByteArrayView payload,
                  const std::atomic<bool>* stop) {
    const char* const begin = payload.data();
    const char* const end = begin + payload.size();
    std::atomic<bool> failed{false};
    const auto fill = [&](Segment& segment, TrafficEntryReader& reader) {
        TrafficEntryList::ChunkPtr chunk = TrafficEntryList::newChunk();
        chunk->reserve(std::size_t(segment.to - segment.from));
        for (qsizetype i = segment.from; i < segment.to; ++i) {
            const qsizetype at = match.heldAt[std::size_t(i)];
            if (match.same[std::size_t(i)]) {
                chunk->push_back(held.at(at));
                continue;
            }
            if (stop && stop->load(std::memory_order_relaxed)) {
                return false;
            }
            const Record& record = records[std::size_t(i)];
            const char* json = begin + record.at;
            auto row = reader.readRow(json, std::size_t(record.size), std::size_t(end - json), record.key);
            if (!row) {
                return false;
            }
            if (at != kNotHeld && held.at(at).mergeKeeps(*row)) {
                chunk->push_back(held.at(at).merged(*row));
            } else {
                chunk->push_back(std::move(*row));
            }
        }
        segment.chunk = std::move(chunk);
        return true;
    };
    inParts(
        pool, qsizetype(segments.size()), 1,
        [&](qsizetype fromSegment, qsizetype toSegment) {
            TrafficEntryReader reader(TrafficEntryReader::Form::row);
            for (qsizetype k = fromSegment; k < toSegment && !failed.load(std::memory_order_relaxed); ++k) {
                Segment& segment = segments[std::size_t(k)];
                if (!segment.chunk && !fill(segment, reader)) {
                    failed.store(true);
                }
            }
        },
        kPerPart / TrafficEntryList::chunkSize);
    return !failed.load();
}

// The segments' chunks as one list, ascending by request time.
TrafficEntryList joinSegments(std::vector<Segment>& segments) {
    std::vector<TrafficEntryList::ChunkPtr> chunks;
    chunks.reserve(segments.size());
    for (Segment& segment : segments) {
        chunks.push_back(std::move(segment.chunk));
    }
    TrafficEntryList rows = TrafficEntryList::fromChunks(std::move(chunks));
    // The core sends its list in order of time; sorting is then only a check.
    const auto earlier = [](const TrafficRow& a, const TrafficRow& b) {
        return a.request.timestamp < b.request.timestamp;
    };
    if (!std::is_sorted(rows.cbegin(), rows.cend(), earlier)) {
        QList<TrafficRow> list = rows.toList();
        sortByRequestTimestamp(list);
        rows = TrafficEntryList(std::move(list));
    }
    return rows;
}

} // namespace

std::vector<std::uint64_t> TrafficRowsReader::heldKeys(const TrafficEntryList& held) {
    std::vector<std::uint64_t> keys;
    keys.reserve(std::size_t(held.size()));
    for (const TrafficRow& row : held) {
        if (row.versionKey != 0) {
            keys.push_back(row.versionKey);
        }
    }
    return keys;
}

bool TrafficRowsReader::repeatsHeld(QByteArrayView array, const TrafficEntryList& held, QThreadPool& pool) {
    const auto slices = TrafficSnapshotDecoder::splitArray(array);
    if (!slices || slices->size() != held.size()) {
        return false;
    }
    // The rows by index, for the parts to look up side by side.
    std::vector<const TrafficRow*> rows;
    rows.reserve(std::size_t(held.size()));
    for (const TrafficRow& row : held) {
        rows.push_back(&row);
    }
    std::atomic<bool> same{true};
    // An entry version's text is known by its key, the id included.
    inParts(pool, slices->size(), 1, [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to && same.load(std::memory_order_relaxed); ++i) {
            const quint64 key = rows[std::size_t(i)]->versionKey;
            if (key == 0 || TrafficRow::versionKeyOf((*slices)[i]) != key) {
                same.store(false);
            }
        }
    });
    return same.load();
}

std::optional<TrafficRowsReader::Result> TrafficRowsReader::read(QByteArrayView payload,
                                                                 const TrafficEntryList& held,
                                                                 QThreadPool& pool, bool* leftOutUnknown,
                                                                 const std::atomic<bool>* stop) {
    const auto records = splitRecords(payload);
    if (!records) {
        return std::nullopt;
    }
    const HeldMatch match = matchHeld(pool, *records, held);
    if (!leavesOutOnlyHeld(*records, match)) {
        if (leftOutUnknown) {
            *leftOutUnknown = true;
        }
        return std::nullopt;
    }
    const auto count = qsizetype(records->size());
    Result result;
    bool asHeld = count == held.size();
    for (qsizetype i = 0; i < count; ++i) {
        result.reused += match.same[std::size_t(i)];
        asHeld = asHeld && match.same[std::size_t(i)] && match.heldAt[std::size_t(i)] == i;
    }
    result.read = count - result.reused;
    if (asHeld) {
        result.rows = held;
        return result;
    }
    std::vector<Segment> segments = planSegments(match, held);
    if (!fillSegments(pool, segments, *records, match, held, payload, stop)) {
        return std::nullopt;
    }
    result.rows = joinSegments(segments);
    return result;
}
