#pragma once

#include "Traffic/TrafficEntry.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class QTemporaryFile;

// The full copies of entries made here (HAR import, replay) kept on disk instead of in memory: the list holds
// their rows, and a view that needs a body or every header reads the copy back. One file in the given folder,
// created at the first entry (where it removes those an earlier run left) and removed when this object goes.
// Any thread.
class LocalEntryFile {
public:
    // Where one entry's copy is in the file.
    struct Place {
        qint64 at = 0;
        qint64 size = 0;
    };

    explicit LocalEntryFile(QString folder);
    ~LocalEntryFile();
    LocalEntryFile(const LocalEntryFile&) = delete;
    LocalEntryFile& operator=(const LocalEntryFile&) = delete;

    // Appends entry's copy; nothing when the file could not be made or written (the caller keeps it).
    std::optional<Place> append(const TrafficEntry& entry);
    // The copy at place as it was appended; nothing when it cannot be read back.
    std::optional<TrafficEntry> read(const Place& place) const;

private:
    void removeLeftovers() const;

    const QString folder_;
    mutable std::mutex mutex_;
    std::unique_ptr<QTemporaryFile> file_;
    qint64 end_ = 0;
    bool failed_ = false;
};
