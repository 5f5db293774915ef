#pragma once

#include "Traffic/TrafficEntry.h"
#include "Traffic/TrafficEntryReader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMultiHash>

#include <optional>

// Turns snapshot payloads into entries, decoding only what changed: an entry version never changes once
// written, so an element whose bytes equal one of the previous payload is that entry again and its decoded
// value is reused (sharing its strings). Not thread-safe; one queue owns it.
class TrafficSnapshotDecoder {
public:
    // The entries of a JSON array, all or nothing; a failed payload leaves the previous one remembered.
    std::optional<QList<TrafficEntry>> decode(const QByteArray& payload);
    // Forgets the previous payload and its entries (memory is released).
    void reset();

    // Of the last successful decode: elements taken from the previous payload, and elements decoded anew.
    qsizetype reusedCount() const { return reused_; }
    qsizetype decodedCount() const { return decoded_; }

    // The elements of a JSON array as slices of text, without surrounding whitespace; none when the text is
    // not an array. Elements are not validated here.
    static std::optional<QList<QByteArrayView>> splitArray(QByteArrayView text);

private:
    // Splits the elements from i (the start of one) to the closing bracket and the end of the text.
    static bool splitElements(QByteArrayView text, qsizetype i, QList<QByteArrayView>& slices);
    static qsizetype commonPrefix(const QByteArray& a, const QByteArray& b);
    // Offset of a slice of the previous payload.
    qsizetype startOf(QByteArrayView slice) const;

    QByteArray previous_;
    QList<QByteArrayView> previousSlices_;
    QList<TrafficEntry> previousEntries_;
    TrafficEntryReader reader_;
    qsizetype reused_ = 0;
    qsizetype decoded_ = 0;
};
