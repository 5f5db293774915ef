#include "Traffic/LocalEntryCopy.h"

LocalEntryCopy::LocalEntryCopy(TrafficEntry held)
    : held_(std::make_shared<const TrafficEntry>(std::move(held))) {}

LocalEntryCopy::LocalEntryCopy(std::shared_ptr<const LocalEntryFile> file, LocalEntryFile::Place place)
    : file_(std::move(file)), place_(place) {}

std::optional<TrafficEntry> LocalEntryCopy::read() const {
    if (held_) {
        return *held_;
    }
    return file_ ? file_->read(place_) : std::nullopt;
}
