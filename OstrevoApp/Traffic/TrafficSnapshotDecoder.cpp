#include "Traffic/TrafficSnapshotDecoder.h"

#include <algorithm>
#include <atomic>
#include <thread>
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
bool TrafficSnapshotDecoderOf<Item>::readAllFresh(const QList<QByteArrayView>& slices, const char* begin,
                                                  const char* end, TrafficEntryReader::Form form,
                                                  QList<Item>& entries, QList<Element>& elements) {
    // Below this many per part a thread costs more than it saves.
    constexpr qsizetype kPerPart = 16384;
    constexpr unsigned kMostParts = 4;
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
            const auto readable = static_cast<std::size_t>(end - slice.data());
            std::optional<Item> entry;
            if constexpr (std::is_same_v<Item, TrafficRow>) {
                entry = reader.readRow(slice.data(), static_cast<std::size_t>(slice.size()), readable);
            } else {
                entry = reader.read(slice.data(), static_cast<std::size_t>(slice.size()), readable);
            }
            if (!entry) {
                failed.store(true);
                return;
            }
            out[i] = std::move(*entry);
        }
    };
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    const auto parts = static_cast<qsizetype>(
        std::clamp<qsizetype>(count / kPerPart, 1, static_cast<qsizetype>(std::min(cores, kMostParts))));
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(parts - 1));
    for (qsizetype part = 1; part < parts; ++part) {
        helpers.emplace_back(readPart, count * part / parts, count * (part + 1) / parts);
    }
    readPart(0, count / parts);
    for (std::thread& helper : helpers) {
        helper.join();
    }
    return !failed.load();
}

template <typename Item>
std::optional<QList<Item>> TrafficSnapshotDecoderOf<Item>::decode(const QByteArray& payload) {
    const char* p = payload.constData();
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
    qsizetype kept = 0;
    qsizetype resume = -1; // where splitting goes on, after the kept run
    bool closed = false;   // the kept run ends the array
    const qsizetype open = spaceFrom(0);
    if (!previousElements_.isEmpty() && open < n && p[open] == '[') {
        resume = spaceFrom(open + 1);
        for (const Element& element : std::as_const(previousElements_)) {
            const qsizetype end = element.offset + element.size;
            if (end >= n || resume != element.offset) {
                break;
            }
            const qsizetype after = spaceFrom(end);
            if (after >= n || (p[after] != ',' && p[after] != ']') ||
                qHash(QByteArrayView(p + element.offset, element.size)) != element.hash) {
                break;
            }
            ++kept;
            if (p[after] == ']') {
                closed = true;
                resume = after + 1;
                break;
            }
            resume = spaceFrom(after + 1);
        }
    }
    std::optional<QList<QByteArrayView>> slices;
    if (kept > 0) {
        slices.emplace();
        if (closed) {
            if (spaceFrom(resume) != n) {
                slices.reset();
            }
        } else if (!splitElements(payload, resume, *slices)) {
            slices.reset();
        }
    } else {
        slices = splitArray(payload);
    }
    if (!slices) {
        return std::nullopt;
    }

    if (kept == 0 && previousElements_.isEmpty()) {
        QList<Item> entries;
        QList<Element> elements;
        if (!readAllFresh(*slices, p, p + n, form_, entries, elements)) {
            return std::nullopt;
        }
        unchanged_ = false;
        previousElements_ = std::move(elements);
        previousEntries_ = entries;
        previousSize_ = n;
        reused_ = 0;
        decoded_ = entries.size();
        return entries;
    }

    // Reserved first: growing a list of entries copies every one of them.
    QList<Item> entries;
    entries.reserve(kept + slices->size());
    entries.append(previousEntries_.cbegin(), previousEntries_.cbegin() + kept);
    QList<Element> elements;
    elements.reserve(kept + slices->size());
    elements.append(previousElements_.cbegin(), previousElements_.cbegin() + kept);
    // The rest may still repeat earlier elements elsewhere (a list filtered or reordered).
    QMultiHash<size_t, qsizetype> index;
    index.reserve(previousElements_.size() - kept);
    for (qsizetype k = kept; k < previousElements_.size(); ++k) {
        index.insert(previousElements_[k].hash, k);
    }
    qsizetype reused = kept;
    for (const QByteArrayView slice : std::as_const(*slices)) {
        const Element element{slice.data() - p, slice.size(), qHash(slice)};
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
        // The rest of the payload follows the slice, so only elements near its end are copied to be read.
        const qsizetype readable = p + n - slice.data();
        std::optional<Item> entry;
        if constexpr (std::is_same_v<Item, TrafficRow>) {
            entry = reader_.readRow(slice.data(), static_cast<std::size_t>(slice.size()),
                                    static_cast<std::size_t>(readable));
        } else {
            entry = reader_.read(slice.data(), static_cast<std::size_t>(slice.size()),
                                 static_cast<std::size_t>(readable));
        }
        if (!entry) {
            return std::nullopt;
        }
        entries.append(std::move(*entry));
    }

    unchanged_ = closed && kept == previousElements_.size() && n == previousSize_;
    previousElements_ = std::move(elements);
    previousEntries_ = entries;
    previousSize_ = n;
    reused_ = reused;
    decoded_ = entries.size() - reused;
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
