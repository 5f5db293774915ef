#pragma once

#include "Traffic/LocalEntryFile.h"
#include "Traffic/TrafficEntry.h"

#include <memory>
#include <optional>

// The full copy of one entry made here: its place in the feed's file of such copies, or the entry itself
// where the file could not take it. Cheap to hold and pass; read() reads the file (off the main thread).
class LocalEntryCopy {
public:
    explicit LocalEntryCopy(TrafficEntry held);
    LocalEntryCopy(std::shared_ptr<const LocalEntryFile> file, LocalEntryFile::Place place);

    std::optional<TrafficEntry> read() const;

private:
    std::shared_ptr<const LocalEntryFile> file_;
    LocalEntryFile::Place place_;
    std::shared_ptr<const TrafficEntry> held_;
};
