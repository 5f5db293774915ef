// A batch of entries made here, built off the main thread: each entry's row and full copy, the copies indexed
// and, for a list that holds rows already, joined with them where the batch was read.
#include "Traffic/TrafficFeed.h"

#include <algorithm>
#include <utility>
#include <vector>

void TrafficFeed::LocalBatch::add(TrafficEntry&& entry) {
    TrafficRow row(entry);
    row.request.headers = shared(row.request.headers);
    if (row.response) {
        row.response->headers = shared(row.response->headers);
    }
    if (!rows.isEmpty() && row.request.timestamp < rows.last().request.timestamp) {
        inTimeOrder = false;
    }
    rows.append(std::move(row));
    const std::optional<LocalEntryFile::Place> place = file ? file->append(entry) : std::nullopt;
    copies.append(place ? LocalEntryCopy(file, *place) : LocalEntryCopy(std::move(entry)));
}

void TrafficFeed::LocalBatch::index() {
    copiesById.reserve(copiesById.size() + copies.size());
    qsizetype i = 0;
    for (const TrafficRow& row : rows) {
        copiesById.insert(row.id, std::move(copies[i++]));
    }
    copies.clear();
}

void TrafficFeed::LocalBatch::merge(LocalListed listed) {
    if (!copies.isEmpty()) {
        index();
    }
    Merged result;
    result.version = listed.version;
    // The rows to list by time, equal times in file order, each with its place in the batch; those listed
    // already (a file opened again) are not listed twice.
    std::vector<std::pair<quint64, qsizetype>> fresh;
    fresh.reserve(std::size_t(rows.size()));
    qsizetype at = 0;
    for (const TrafficRow& row : rows) {
        if (!listed.copiesById.contains(row.id)) {
            fresh.emplace_back(row.request.timestamp, at);
        }
        ++at;
    }
    if (fresh.empty()) {
        merged = std::move(result);
        return;
    }
    if (!inTimeOrder) {
        std::sort(fresh.begin(), fresh.end());
    }
    // Listed rows first on equal times, as a stable sort of the listed rows followed by the new ones.
    std::vector<TrafficEntryList::ChunkPtr> chunks;
    TrafficEntryList::ChunkPtr chunk;
    const auto put = [&chunks, &chunk](const TrafficRow& row) {
        if (!chunk || qsizetype(chunk->size()) >= TrafficEntryList::chunkSize) {
            chunk = TrafficEntryList::newChunk();
            chunk->reserve(std::size_t(TrafficEntryList::chunkSize));
            chunks.push_back(chunk);
        }
        chunk->push_back(row);
    };
    auto next = listed.rows.cbegin();
    const auto listedEnd = listed.rows.cend();
    for (const auto& [time, place] : fresh) {
        for (; next != listedEnd && next->request.timestamp <= time; ++next) {
            put(*next);
        }
        put(rows.at(place));
    }
    for (; next != listedEnd; ++next) {
        put(*next);
    }
    fresh = {};
    result.rows = TrafficEntryList::fromChunks(std::move(chunks));
    // The batch's index grown by the listed entries, whose copies stay those the list keeps.
    result.copiesById = std::move(copiesById);
    copiesById = {};
    result.copiesById.reserve(result.copiesById.size() + listed.copiesById.size());
    for (auto it = listed.copiesById.cbegin(); it != listed.copiesById.cend(); ++it) {
        result.copiesById.insert(it.key(), it.value());
    }
    result.adds = true;
    merged = std::move(result);
}

HeaderMap TrafficFeed::LocalBatch::shared(const HeaderMap& headers) {
    if (headers.isEmpty()) {
        return {};
    }
    QString key;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        key += it.key() + QChar(0) + it.value() + QChar(1);
    }
    if (const auto known = keptHeaderSets.constFind(key); known != keptHeaderSets.cend()) {
        return known.value();
    }
    constexpr qsizetype mostSets = 4096;
    if (keptHeaderSets.size() < mostSets) {
        keptHeaderSets.insert(key, headers);
    }
    return headers;
}
