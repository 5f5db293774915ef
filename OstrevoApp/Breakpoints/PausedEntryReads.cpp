#include "Breakpoints/PausedEntryReads.h"

PausedEntryReads::PausedEntryReads(Platform::Scheduler& scheduler, const QObject* context,
                                   std::function<void(const QString& entryId)> changed)
    : reader_(scheduler), context_(context), changed_(std::move(changed)) {}

std::optional<TrafficEntry> PausedEntryReads::entry(const QString& entryId) const {
    if (auto it = entries_.constFind(entryId); it != entries_.cend()) {
        return it.value();
    }
    return std::nullopt;
}

void PausedEntryReads::read(const QString& entryId) {
    const quint64 sequence = ++nextRead_;
    readSequence_.insert(entryId, sequence);
    reader_.read(entryId, context_, [this, entryId, sequence](const std::optional<TrafficEntry>& fetched) {
        if (readSequence_.value(entryId) == sequence) {
            landed(entryId, fetched);
        }
    });
}

void PausedEntryReads::landed(const QString& entryId, const std::optional<TrafficEntry>& fetched) {
    const std::optional<TrafficEntry> before = entry(entryId);
    if (fetched) {
        entries_.insert(entryId, *fetched);
    } else {
        entries_.remove(entryId);
    }
    if (before.has_value() != fetched.has_value() || (before && !before->identical(*fetched))) {
        changed_(entryId);
    }
}
