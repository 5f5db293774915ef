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

// Turns snapshot payloads into entries, decoding only what changed: an entry version never changes once
// written, so an element whose bytes equal one of the previous payload is that entry again and its decoded
// value is reused (sharing its strings). Of the previous payload only each element's place, size and hash
// are kept, not its bytes. Not thread-safe; one queue owns it.
// Item: TrafficEntry, or TrafficRow for the list's rows.
template <typename Item> class TrafficSnapshotDecoderOf {
public:
    explicit TrafficSnapshotDecoderOf(TrafficEntryReader::Form form = defaultForm) : reader_(form), form_(form) {}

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

    // Reads the slices none of the previous payload stands for (a first list, or one after a reset) into
    // entries and elements, sized to them: in parts side by side on threads of their own when there are many,
    // so a whole list of a long capture reaches the list in a fraction of the time. The payload runs on after
    // each slice up to end. False when one cannot be read.
    static bool readAllFresh(const QList<QByteArrayView>& slices, const char* begin, const char* end,
                             TrafficEntryReader::Form form, QList<Item>& entries, QList<Element>& elements);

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
