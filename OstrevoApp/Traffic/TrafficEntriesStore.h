#pragma once

#include "Traffic/TrafficEntry.h"
#include "Traffic/TrafficEntryList.h"

#include <QObject>

// The one list of captured exchanges, ascending by request timestamp. Main thread only.
class TrafficEntriesStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(TrafficEntryList entries READ entries NOTIFY entriesChanged)
public:
    explicit TrafficEntriesStore(QObject* parent = nullptr) : QObject(parent) {}
    // At quit the list is kept, not freed (Platform::KeptUntilExit).
    ~TrafficEntriesStore() override;

    const TrafficEntryList& entries() const { return entries_; }
    void setEntries(TrafficEntryList entries) {
        entries_ = std::move(entries);
        emit entriesChanged(entries_);
    }

signals:
    void entriesChanged(const TrafficEntryList& entries);

private:
    TrafficEntryList entries_;
};
