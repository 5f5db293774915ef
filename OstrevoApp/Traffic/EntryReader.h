#pragma once

#include "CoreClient/ProxyServiceTypes.h"
#include "Traffic/LocalEntryCopy.h"
#include "Traffic/TrafficEntry.h"
#include "Traffic/TrafficEntryList.h"
#include "Traffic/TrafficRow.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

class QObject;
class TrafficFeed;

namespace Platform {
class Scheduler;
}

// Reads exchanges in full, bodies included: the core's copy, or the feed's for an entry made here (the core
// holds none of those). Off the main thread, the answer handed back on it. The list holds rows; whatever
// needs a body or every header reads it here.
class EntryReader {
public:
    // local: the feed whose entries made here are answered from its copies; none reads the core only.
    explicit EntryReader(Platform::Scheduler& scheduler, const TrafficFeed* local = nullptr);

    // done gets the full copy of that exchange, nothing when none is held; it runs on the main thread
    // unless context is gone by then. Main thread.
    void read(const QString& id, const QObject* context,
              std::function<void(const std::optional<TrafficEntry>&)> done) const;
    // Several at once: done gets the copies held, in the order asked.
    void readAll(const QStringList& ids, const QObject* context,
                 std::function<void(const QList<TrafficEntry>&)> done) const;

    // Each row's full copy where one is still held, else the row as an entry (its head alone), in the order
    // given.
    void fullCopies(const QList<TrafficRow>& rows, const QObject* context,
                    std::function<void(const QList<TrafficEntry>&)> done) const;

    // That exchange's read, made on the main thread (where the copies of entries made here are) to be run
    // off it.
    std::function<std::optional<TrafficEntry>()> readLater(const QString& id) const;
    // The core's display decoding of that exchange's response body, made on the main thread to be run off
    // it. An entry made here has none: the core holds no copy of it.
    std::function<std::optional<DecodedBody>()> decodeLater(const QString& id) const;

    // The copies of entries made here among rows, by their place (main thread); read where they are used.
    using LocalCopies = QHash<qsizetype, LocalEntryCopy>;
    LocalCopies localCopies(const QList<TrafficRow>& rows) const;
    LocalCopies localCopies(const TrafficEntryList& rows) const;

    // Each row's full copy, for work already off the main thread: the core's copies, and local ones taken
    // before.
    static QList<TrafficEntry> fullCopiesNow(const QList<TrafficRow>& rows, const LocalCopies& local = {});
    // The same for the row at that place alone, for work that goes row by row (and may stop between rows).
    static TrafficEntry fullCopyNow(const QList<TrafficRow>& rows, qsizetype place,
                                    const LocalCopies& local = {});
    // The same for a row read from any list, at its place there.
    static TrafficEntry fullCopyNow(const TrafficRow& row, qsizetype place, const LocalCopies& local = {});

private:
    // The core's copy, read on the calling thread: only ever off the main thread, through the reads above.
    static std::optional<TrafficEntry> readNow(const QString& id);
    static std::optional<DecodedBody> decodeNow(const QString& id);
    std::optional<LocalEntryCopy> localCopy(const QString& id) const;

    Platform::Scheduler& scheduler_;
    const TrafficFeed* local_ = nullptr;
};
