#include "Traffic/TrafficSnapshotDecoder.h"

#include <nlohmann/json.hpp>

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

std::optional<QList<QByteArrayView>> TrafficSnapshotDecoder::splitArray(QByteArrayView text) {
    const char* p = text.data();
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto skipSpace = [&] {
        while (i < n && isSpace(p[i])) {
            ++i;
        }
    };
    skipSpace();
    if (i >= n || p[i] != '[') {
        return std::nullopt;
    }
    ++i;
    QList<QByteArrayView> slices;
    skipSpace();
    if (i < n && p[i] == ']') {
        ++i;
        skipSpace();
        return i == n ? std::optional(slices) : std::nullopt;
    }
    while (true) {
        skipSpace();
        const qsizetype start = i;
        int depth = 0;
        bool closed = false;
        while (i < n) {
            const char c = p[i];
            if (c == '"') {
                // Strings may hold any bracket or comma: skip to the closing quote.
                ++i;
                while (i < n && p[i] != '"') {
                    i += p[i] == '\\' ? 2 : 1;
                }
                if (i >= n) {
                    return std::nullopt;
                }
                ++i;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (depth == 0) {
                    if (c == '}') {
                        return std::nullopt;
                    }
                    closed = true;
                    break;
                }
                --depth;
            } else if (c == ',' && depth == 0) {
                break;
            }
            ++i;
        }
        if (i >= n) {
            return std::nullopt;
        }
        qsizetype end = i;
        while (end > start && isSpace(p[end - 1])) {
            --end;
        }
        if (end == start) {
            return std::nullopt;
        }
        slices.append(QByteArrayView(p + start, end - start));
        ++i;
        if (closed) {
            break;
        }
    }
    skipSpace();
    if (i != n) {
        return std::nullopt;
    }
    return slices;
}

std::optional<QList<TrafficEntry>> TrafficSnapshotDecoder::decode(const QByteArray& payload) {
    auto slices = splitArray(payload);
    if (!slices) {
        return std::nullopt;
    }
    QList<TrafficEntry> entries;
    entries.reserve(slices->size());
    QList<size_t> hashes;
    hashes.reserve(slices->size());
    qsizetype reused = 0;
    for (const QByteArrayView slice : *slices) {
        const size_t hash = qHash(slice);
        hashes.append(hash);
        bool found = false;
        for (auto it = previousIndex_.constFind(hash); it != previousIndex_.cend() && it.key() == hash;
             ++it) {
            if (previousSlices_[it.value()] == slice) {
                entries.append(previousEntries_[it.value()]);
                found = true;
                break;
            }
        }
        if (found) {
            ++reused;
            continue;
        }
        const auto object = nlohmann::json::parse(slice.begin(), slice.end(), nullptr, false);
        if (object.is_discarded()) {
            return std::nullopt;
        }
        auto entry = TrafficEntry::fromJson(object);
        if (!entry) {
            return std::nullopt;
        }
        entries.append(std::move(*entry));
    }

    // Remember this payload; the slices point into it, so it is kept (shared, not copied).
    previous_ = payload;
    previousSlices_ = std::move(*slices);
    previousEntries_ = entries;
    previousIndex_.clear();
    previousIndex_.reserve(hashes.size());
    for (qsizetype i = 0; i < hashes.size(); ++i) {
        previousIndex_.insert(hashes[i], i);
    }
    reused_ = reused;
    decoded_ = entries.size() - reused;
    return entries;
}

void TrafficSnapshotDecoder::reset() {
    previous_ = QByteArray();
    previousSlices_ = {};
    previousEntries_ = {};
    previousIndex_ = {};
    reused_ = 0;
    decoded_ = 0;
}
