#include "Traffic/TrafficSnapshotDecoder.h"

#include <algorithm>
#include <cstring>

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

std::optional<QList<QByteArrayView>> TrafficSnapshotDecoder::splitArray(QByteArrayView text) {
    const char* p = text.data();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && isSpace(p[i])) {
        ++i;
    }
    if (i >= n || p[i] != '[') {
        return std::nullopt;
    }
    ++i;
    while (i < n && isSpace(p[i])) {
        ++i;
    }
    QList<QByteArrayView> slices;
    if (i < n && p[i] == ']') {
        ++i;
        while (i < n && isSpace(p[i])) {
            ++i;
        }
        return i == n ? std::optional(slices) : std::nullopt;
    }
    if (!splitElements(text, i, slices)) {
        return std::nullopt;
    }
    return slices;
}

bool TrafficSnapshotDecoder::splitElements(QByteArrayView text, qsizetype i, QList<QByteArrayView>& slices) {
    const char* p = text.data();
    const qsizetype n = text.size();
    auto skipSpace = [&] {
        while (i < n && isSpace(p[i])) {
            ++i;
        }
    };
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
                    return false;
                }
                ++i;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (depth == 0) {
                    if (c == '}') {
                        return false;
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
            return false;
        }
        qsizetype end = i;
        while (end > start && isSpace(p[end - 1])) {
            --end;
        }
        if (end == start) {
            return false;
        }
        slices.append(QByteArrayView(p + start, end - start));
        ++i;
        if (closed) {
            break;
        }
    }
    skipSpace();
    return i == n;
}

std::optional<QList<TrafficEntry>> TrafficSnapshotDecoder::decode(const QByteArray& payload) {
    // A push mostly repeats the previous one and adds to its end. Where the bytes are the same from the start,
    // so are the elements: the ones that end before the first difference, with the separator after them, are
    // taken by position without splitting or comparing them again.
    const qsizetype same = commonPrefix(previous_, payload);
    qsizetype kept = 0;
    while (kept + 1 < previousSlices_.size() && startOf(previousSlices_[kept + 1]) <= same) {
        ++kept;
    }
    std::optional<QList<QByteArrayView>> slices;
    if (kept > 0) {
        slices.emplace();
        slices->reserve(previousSlices_.size());
        for (qsizetype k = 0; k < kept; ++k) {
            slices->append(QByteArrayView(payload.constData() + startOf(previousSlices_[k]),
                                          previousSlices_[k].size()));
        }
        if (!splitElements(payload, startOf(previousSlices_[kept]), *slices)) {
            slices.reset();
        }
    } else {
        slices = splitArray(payload);
    }
    if (!slices) {
        return std::nullopt;
    }

    // Reserved first: growing a list of entries copies every one of them.
    QList<TrafficEntry> entries;
    entries.reserve(slices->size());
    entries.append(previousEntries_.cbegin(), previousEntries_.cbegin() + kept);
    // The rest may still repeat earlier elements elsewhere (a list filtered or reordered).
    QMultiHash<size_t, qsizetype> index;
    index.reserve(previousSlices_.size() - kept);
    for (qsizetype k = kept; k < previousSlices_.size(); ++k) {
        index.insert(qHash(previousSlices_[k]), k);
    }
    qsizetype reused = kept;
    for (qsizetype e = kept; e < slices->size(); ++e) {
        const QByteArrayView slice = (*slices)[e];
        const size_t hash = qHash(slice);
        bool found = false;
        for (auto it = index.constFind(hash); it != index.cend() && it.key() == hash; ++it) {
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
        // The rest of the payload follows the slice, so only elements near its end are copied to be read.
        const qsizetype readable = payload.constData() + payload.size() - slice.data();
        auto entry = reader_.read(slice.data(), static_cast<std::size_t>(slice.size()),
                                  static_cast<std::size_t>(readable));
        if (!entry) {
            return std::nullopt;
        }
        entries.append(std::move(*entry));
    }

    // Remember this payload; the slices point into it, so it is kept (shared, not copied).
    previous_ = payload;
    previousSlices_ = std::move(*slices);
    previousEntries_ = entries;
    reused_ = reused;
    decoded_ = entries.size() - reused;
    return entries;
}

qsizetype TrafficSnapshotDecoder::commonPrefix(const QByteArray& a, const QByteArray& b) {
    const qsizetype n = std::min(a.size(), b.size());
    constexpr qsizetype kBlock = 4096;
    qsizetype at = 0;
    while (at + kBlock <= n && std::memcmp(a.constData() + at, b.constData() + at, kBlock) == 0) {
        at += kBlock;
    }
    while (at < n && a[at] == b[at]) {
        ++at;
    }
    return at;
}

qsizetype TrafficSnapshotDecoder::startOf(QByteArrayView slice) const {
    return slice.data() - previous_.constData();
}

void TrafficSnapshotDecoder::reset() {
    previous_ = QByteArray();
    previousSlices_ = {};
    previousEntries_ = {};
    reused_ = 0;
    decoded_ = 0;
}
