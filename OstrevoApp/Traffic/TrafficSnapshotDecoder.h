#pragma once

#include "Traffic/TrafficEntry.h"
#include "Traffic/TrafficEntryReader.h"
#include "Traffic/TrafficRow.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMultiHash>

#include <optional>
#include <type_traits>

class QThreadPool;

// Turns snapshot payloads into entries, decoding only what changed: an entry version never changes once
// written, so an element whose bytes equal one of the previous payload is that entry again and its decoded
// value is reused (sharing its strings). Of the previous payload only each element's place, size and hash
// are kept, not its bytes. A long first list is read in slices on the pool handed in. Not thread-safe; one
// queue owns it.
// Item: TrafficEntry, or TrafficRow for the list's rows.
template <typename Item> class TrafficSnapshotDecoderOf {
public:
    explicit TrafficSnapshotDecoderOf(QThreadPool& pool, TrafficEntryReader::Form form = defaultForm)
        : pool_(&pool), reader_(form), form_(form) {}

    // The entries of a JSON array, all or nothing; a failed payload leaves the previous one remembered.
    std::optional<QList<Item>> decode(const QByteArray& payload);
    // Forgets the previous payload and its entries (memory is released).
    void reset();

    // Of the last successful decode: elements taken from the previous payload, and elements decoded anew.
    qsizetype reusedCount() const { return reused_; }
    qsizetype decodedCount() const { return decoded_; }
    // The last successful decode read the same elements at the same places as the one before.
    bool unchanged() const { return unchanged_; }

    // The elements of a JSON array as slices of text, without surrounding whitespace; none when the text is
    // not an array. Elements are not validated here.
    static std::optional<QList<QByteArrayView>> splitArray(QByteArrayView text);

private:
    static constexpr TrafficEntryReader::Form defaultForm =
        std::is_same_v<Item, TrafficRow> ? TrafficEntryReader::Form::row : TrafficEntryReader::Form::full;

    // Splits the elements from i (the start of one) to the closing bracket and the end of the text.
    static bool splitElements(QByteArrayView text, qsizetype i, QList<QByteArrayView>& slices);
    // An element of the previous payload: where it stood and a hash of its bytes.
    struct Element {
        qsizetype offset = 0;
        qsizetype size = 0;
        size_t hash = 0;
    };

    // The run of elements at the start of a payload that stand where they stood in the previous one.
    struct KeptRun {
        qsizetype kept = 0;
        qsizetype resume = -1; // where splitting goes on, after the kept run
        bool closed = false;   // the kept run ends the array
    };
    KeptRun keptRun(QByteArrayView payload) const;
    // The elements of payload after the kept run, as slices of it; none when it is no array.
    static std::optional<QList<QByteArrayView>> sliceAfter(QByteArrayView payload, const KeptRun& run);
    // Reads the slices none of the previous payload stands for (a first list, or one after a reset) into
    // entries and elements, sized to them: in parts side by side on pool's slices when there are many, so a
    // whole list of a long capture reaches the list in a fraction of the time. The payload runs on after
    // each slice up to end. False when one cannot be read.
    static bool readAllFresh(QThreadPool& pool, const QList<QByteArrayView>& slices, const char* begin,
                             const char* end, TrafficEntryReader::Form form, QList<Item>& entries,
                             QList<Element>& elements);
    // Reads a slice of payload (the payload runs on after it).
    static std::optional<Item> readSlice(TrafficEntryReader& reader, QByteArrayView slice, const char* end);
    // The entries of the kept run and of the slices after it, each taken from the previous payload when its
    // bytes stand there (by hash and size), else read. reused: how many were taken.
    std::optional<QList<Item>> readOverPrevious(const QList<QByteArrayView>& slices, const KeptRun& run,
                                                const char* begin, const char* end, QList<Element>& elements,
                                                qsizetype& reused);
    // Remembers a decoded payload for the next one.
    void remember(QList<Element> elements, const QList<Item>& entries, qsizetype size, qsizetype reused,
                  bool unchanged);

    QThreadPool* pool_;
    QList<Element> previousElements_;
    QList<Item> previousEntries_;
    qsizetype previousSize_ = -1;
    TrafficEntryReader reader_;
    TrafficEntryReader::Form form_;
    qsizetype reused_ = 0;
    qsizetype decoded_ = 0;
    bool unchanged_ = false;
};

using TrafficSnapshotDecoder = TrafficSnapshotDecoderOf<TrafficEntry>;
using TrafficRowSnapshotDecoder = TrafficSnapshotDecoderOf<TrafficRow>;
