#pragma once

#include "Traffic/TrafficEntry.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

class QObject;

namespace Platform {
class Scheduler;
}

// Reads exchanges in full, bodies included, as the core holds them: off the main thread, the answer handed
// back on it. The list's rows are compact copies; whatever needs a body or every header reads it here.
class EntryReader {
public:
    explicit EntryReader(Platform::Scheduler& scheduler);

    // done gets the core's copy of that exchange, nothing when the core holds none; it runs on the main
    // thread unless context is gone by then.
    void read(const QString& id, const QObject* context,
              std::function<void(const std::optional<TrafficEntry>&)> done) const;
    // Several at once: done gets the copies the core holds, in the order asked.
    void readAll(const QStringList& ids, const QObject* context,
                 std::function<void(const QList<TrafficEntry>&)> done) const;

    // Each row replaced by the core's full copy where it still holds one, in the order given.
    void fullCopies(const QList<TrafficEntry>& rows, const QObject* context,
                    std::function<void(const QList<TrafficEntry>&)> done) const;

    // The reads themselves, for work already off the main thread.
    static std::optional<TrafficEntry> readNow(const QString& id);
    static QList<TrafficEntry> fullCopiesNow(const QList<TrafficEntry>& rows);

private:
    Platform::Scheduler& scheduler_;
};
