#include "Traffic/TrafficSnapshotDecoder.h"

#include "Platform/ParallelSlices.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

template <typename Item>
std::optional<QList<QByteArrayView>> TrafficSnapshotDecoderOf<Item>::splitArray(QByteArrayView text) {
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

template <typename Item>
bool TrafficSnapshotDecoderOf<Item>::splitElements(QByteArrayView text, qsizetype i,
                                                   QList<QByteArrayView>& slices) {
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

template <typename Item>
std::optional<Item> TrafficSnapshotDecoderOf<Item>::readSlice(TrafficEntryReader& reader,
                                                              QByteArrayView slice, const char* end) {
    // The rest of the payload follows the slice, so only elements near its end are copied to be read.
    const auto readable = static_cast<std::size_t>(end - slice.data());
    if constexpr (std::is_same_v<Item, TrafficRow>) {
        return reader.readRow(slice.data(), static_cast<std::size_t>(slice.size()), readable);
    } else {
        return reader.read(slice.data(), static_cast<std::size_t>(slice.size()), readable);
    }
}

template <typename Item>
bool TrafficSnapshotDecoderOf<Item>::readAllFresh(QThreadPool& pool, const QList<QByteArrayView>& slices,
                                                  const char* begin, const char* end,
                                                  TrafficEntryReader::Form form, QList<Item>& entries,
                                                  QList<Element>& elements) {
    // Below this many per part a slice costs more than it saves.
    constexpr qsizetype kPerPart = 16384;
    constexpr qsizetype kMostParts = 4;
    const qsizetype count = slices.size();
    entries.resize(count);
    elements.resize(count);
    // Taken once, before the parts share them: each writes only its own range.
    Item* const out = entries.data();
    Element* const outElements = elements.data();
    std::atomic<bool> failed{false};
    const auto readPart = [&](qsizetype from, qsizetype to) {
        TrafficEntryReader reader(form);
        for (qsizetype i = from; i < to && !failed.load(std::memory_order_relaxed); ++i) {
            const QByteArrayView slice = slices[i];
            outElements[i] = Element{slice.data() - begin, slice.size(), qHash(slice)};
            std::optional<Item> entry = readSlice(reader, slice, end);
            if (!entry) {
                failed.store(true);
                return;
            }
            out[i] = std::move(*entry);
        }
    };
    const auto cores = qsizetype(std::max(1, QThread::idealThreadCount()));
    const auto parts = std::clamp<qsizetype>(count / kPerPart, 1, std::min(cores, kMostParts));
    Platform::runSlices(pool, int(parts),
                        [&](int part) { readPart(count * part / parts, count * (part + 1) / parts); });
    return !failed.load();
}

template <typename Item>
typename TrafficSnapshotDecoderOf<Item>::KeptRun
TrafficSnapshotDecoderOf<Item>::keptRun(QByteArrayView payload) const {
    const char* p = payload.data();
    const qsizetype n = payload.size();
    auto spaceFrom = [&](qsizetype i) {
        while (i < n && isSpace(p[i])) {
            ++i;
        }
        return i;
    };
    // A push mostly repeats the previous one and adds to its end. An element found again at its place, with
    // the same bytes (by hash) and a separator after it, is taken by position without splitting or reading
    // it again; the payload itself is not kept.
    KeptRun run;
    const qsizetype open = spaceFrom(0);
    if (previousElements_.isEmpty() || open >= n || p[open] != '[') {
        return run;
    }
    run.resume = spaceFrom(open + 1);
    for (const Element& element : std::as_const(previousElements_)) {
        const qsizetype end = element.offset + element.size;
        if (end >= n || run.resume != element.offset) {
            break;
        }
        const qsizetype after = spaceFrom(end);
        if (after >= n || (p[after] != ',' && p[after] != ']') ||
            qHash(QByteArrayView(p + element.offset, element.size)) != element.hash) {
            break;
        }
        ++run.kept;
        if (p[after] == ']') {
            run.closed = true;
            run.resume = after + 1;
            break;
        }
        run.resume = spaceFrom(after + 1);
    }
    return run;
}

template <typename Item>
std::optional<QList<QByteArrayView>> TrafficSnapshotDecoderOf<Item>::sliceAfter(QByteArrayView payload,
                                                                                const KeptRun& run) {
    if (run.kept == 0) {
        return splitArray(payload);
    }
    QList<QByteArrayView> slices;
    if (run.closed) {
        qsizetype i = run.resume;
        while (i < payload.size() && isSpace(payload[i])) {
            ++i;
        }
        return i == payload.size() ? std::optional(slices) : std::nullopt;
    }
    if (!splitElements(payload, run.resume, slices)) {
        return std::nullopt;
    }
    return slices;
}

template <typename Item>
std::optional<QList<Item>>
TrafficSnapshotDecoderOf<Item>::readOverPrevious(const QList<QByteArrayView>& slices, const KeptRun& run,
                                                 const char* begin, const char* end, QList<Element>& elements,
                                                 qsizetype& reused) {
    const qsizetype kept = run.kept;
    // Reserved first: growing a list of entries copies every one of them.
    QList<Item> entries;
    entries.reserve(kept + slices.size());
    entries.append(previousEntries_.cbegin(), previousEntries_.cbegin() + kept);
    elements.reserve(kept + slices.size());
    elements.append(previousElements_.cbegin(), previousElements_.cbegin() + kept);
    // The rest may still repeat earlier elements elsewhere (a list filtered or reordered).
    QMultiHash<size_t, qsizetype> index;
    index.reserve(previousElements_.size() - kept);
    for (qsizetype k = kept; k < previousElements_.size(); ++k) {
        index.insert(previousElements_[k].hash, k);
    }
    reused = kept;
    for (const QByteArrayView slice : slices) {
        const Element element{slice.data() - begin, slice.size(), qHash(slice)};
        elements.append(element);
        bool found = false;
        for (auto it = index.constFind(element.hash); it != index.cend() && it.key() == element.hash; ++it) {
            if (previousElements_[it.value()].size == element.size) {
                entries.append(previousEntries_[it.value()]);
                found = true;
                break;
            }
        }
        if (found) {
            ++reused;
            continue;
        }
        std::optional<Item> entry = readSlice(reader_, slice, end);
        if (!entry) {
            return std::nullopt;
        }
        entries.append(std::move(*entry));
    }
    return entries;
}

template <typename Item>
void TrafficSnapshotDecoderOf<Item>::remember(QList<Element> elements, const QList<Item>& entries,
                                              qsizetype size, qsizetype reused, bool unchanged) {
    unchanged_ = unchanged;
    previousElements_ = std::move(elements);
    previousEntries_ = entries;
    previousSize_ = size;
    reused_ = reused;
    decoded_ = entries.size() - reused;
}

template <typename Item>
std::optional<QList<Item>> TrafficSnapshotDecoderOf<Item>::decode(const QByteArray& payload) {
    const char* const begin = payload.constData();
    const char* const end = begin + payload.size();
    const KeptRun run = keptRun(payload);
    const std::optional<QList<QByteArrayView>> slices = sliceAfter(payload, run);
    if (!slices) {
        return std::nullopt;
    }
    QList<Element> elements;
    if (run.kept == 0 && previousElements_.isEmpty()) {
        QList<Item> entries;
        if (!readAllFresh(*pool_, *slices, begin, end, form_, entries, elements)) {
            return std::nullopt;
        }
        remember(std::move(elements), entries, payload.size(), 0, false);
        return entries;
    }
    qsizetype reused = 0;
    auto entries = readOverPrevious(*slices, run, begin, end, elements, reused);
    if (!entries) {
        return std::nullopt;
    }
    const bool unchanged =
        run.closed && run.kept == previousElements_.size() && payload.size() == previousSize_;
    remember(std::move(elements), *entries, payload.size(), reused, unchanged);
    return entries;
}

template <typename Item> void TrafficSnapshotDecoderOf<Item>::reset() {
    previousElements_ = {};
    previousEntries_ = {};
    previousSize_ = -1;
    unchanged_ = false;
    reused_ = 0;
    decoded_ = 0;
}

template class TrafficSnapshotDecoderOf<TrafficEntry>;
template class TrafficSnapshotDecoderOf<TrafficRow>;
