#pragma once

#include "Platform/SerialQueue.h"
#include "Platform/UserDefaults.h"

#include <QByteArray>
#include <QString>

#include <atomic>

// Writes tab-session snapshots to the user defaults off the main thread. One serial worker and a sequence
// number per write, so an older snapshot never lands after a newer one.
class TabSessionWriter {
public:
    TabSessionWriter(QString key, Platform::UserDefaults& settings);

    // Main thread: hands the encoded snapshot to the worker.
    void write(QByteArray data);
    // Waits until every write handed over so far has landed.
    void drain();

private:
    QString key_;
    Platform::UserDefaults& settings_;
    std::atomic<quint64> nextSequence_{1};
    quint64 lastWritten_ = 0; // worker only
    Platform::SerialQueue queue_;
};
