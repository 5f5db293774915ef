#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// One traffic push as the core sends it (see ostrevo_core.h): the whole list, numbered, or the changes since
// a numbered push; a bare JSON array is a whole list without a number (a read, or an older core). Read
// without copying: the entries stay a slice of the payload for the decoder.
struct TrafficPush {
    std::optional<qint64> seq;
    // Set for changes: the number of the push they follow.
    std::optional<qint64> after;
    // Every entry held before is dropped first.
    bool cleared = false;
    QList<QString> removed;
    // The JSON array text of the entries (the whole list, or the entries added or changed).
    QByteArrayView entries;

    bool isChanges() const { return after.has_value(); }

    // None when the payload is neither an array nor an object of this shape; the entries are not read here.
    static std::optional<TrafficPush> read(QByteArrayView payload);
    // Whether the payload holds changes (rather than a whole list), from its first keys.
    static bool holdsChanges(QByteArrayView payload);
};
