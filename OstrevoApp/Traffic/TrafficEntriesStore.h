#pragma once

#include "Traffic/TrafficEntry.h"

#include <QObject>

// The one list of captured exchanges, ascending by request timestamp. Main thread only.
class TrafficEntriesStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<TrafficEntry> entries READ entries NOTIFY entriesChanged)
public:
    explicit TrafficEntriesStore(QObject* parent = nullptr) : QObject(parent) {}

    const QList<TrafficEntry>& entries() const { return entries_; }
    void setEntries(QList<TrafficEntry> entries) {
        entries_ = std::move(entries);
        emit entriesChanged(entries_);
    }

signals:
    void entriesChanged(const QList<TrafficEntry>& entries);

private:
    QList<TrafficEntry> entries_;
};
