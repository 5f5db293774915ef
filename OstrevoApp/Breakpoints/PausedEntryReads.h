#pragma once

#include "Traffic/EntryReader.h"
#include "Traffic/TrafficEntry.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

class QObject;
namespace Platform {
class Scheduler;
}

// The core's copies of the paused items' entries. A full entry can hold megabytes of body as JSON numbers,
// so each is read and decoded off the main thread; of the reads asked for one entry only the newest lands.
class PausedEntryReads {
public:
    // changed runs on the main thread when a read landed with something else than was held; nothing lands
    // once context is gone.
    PausedEntryReads(Platform::Scheduler& scheduler, const QObject* context,
                     std::function<void(const QString& entryId)> changed);

    bool has(const QString& entryId) const { return entries_.contains(entryId); }
    std::optional<TrafficEntry> entry(const QString& entryId) const;
    void read(const QString& entryId);

private:
    void landed(const QString& entryId, const std::optional<TrafficEntry>& entry);

    EntryReader reader_;
    const QObject* context_;
    std::function<void(const QString&)> changed_;
    QHash<QString, TrafficEntry> entries_;
    QHash<QString, quint64> readSequence_;
    quint64 nextRead_ = 0;
};
