#pragma once

#include "Traffic/TrafficEntry.h"
#include "Traffic/TrafficEntryList.h"

#include <QList>
#include <QObject>

#include <memory>

class EntryReader;
class ProxyManager;

// Re-reads exchanges still waiting for their response: the core pushes no snapshot for a response that
// completes between pushes, so a row could stay pending until the next pull. Once the store changes with an
// exchange waiting, a pass 100 ms later reads up to twelve such exchanges in the background and hands the
// answered ones to the feed; the store's change that follows starts the next pass. Main thread only.
namespace Platform {
class Scheduler;
}

class IncompleteRowRefresher : public QObject {
    Q_OBJECT

public:
    static constexpr int delayMs = 100;
    static constexpr int batchLimit = 12;

    // Passes run in scheduler's background; exchanges are read through reader.
    IncompleteRowRefresher(ProxyManager& proxy, const EntryReader& reader, Platform::Scheduler& scheduler,
                           QObject* parent = nullptr);

    // Schedules a pass over this list unless one is scheduled; that pass then reads the newest list. A list
    // that only adds or changes answered rows, none waiting before, is followed at once without a pass.
    void refresh(const TrafficEntryList& entries);
    // Hands the read copies to the feed (the stored request bodies are not kept).
    void applyReadEntries(const QList<TrafficEntry>& entries);
    // No response, and not a CONNECT tunnel (which never gets one).
    static bool isIncomplete(const TrafficHead& entry);

private:
    void runPass();

    ProxyManager& proxy_;
    const EntryReader& reader_;
    Platform::Scheduler& scheduler_;
    bool passScheduled_ = false;
    TrafficEntryList latestEntries_;
    // The waiting exchanges of the list last passed, kept from pass to pass so a pass looks only at the rows
    // that changed since; used by the background passes, one at a time.
    struct Waiting;
    std::shared_ptr<Waiting> waiting_;
};
