#include "Traffic/PendingPayloadSlot.h"

#include <cstring>
#include <utility>

bool PendingPayloadSlot::put(Payload payload) {
    // Declared before the lock: a replaced payload of many megabytes is freed after the lock is released.
    std::optional<Payload> replaced;
    QList<Payload> superseded;
    std::lock_guard lock(mutex_);
    const bool wasEmpty = !pending_.has_value() && changes_.isEmpty();
    replaced.swap(pending_);
    superseded.swap(changes_);
    pending_ = std::move(payload);
    if (replaced && spare_.isNull() && replaced->bytes.isDetached()) {
        spare_.swap(replaced->bytes);
    }
    return wasEmpty;
}

bool PendingPayloadSlot::putCopy(const char* data, qsizetype size, qint64 generation) {
    QByteArray buffer;
    {
        std::lock_guard lock(mutex_);
        buffer.swap(spare_);
    }
    if (!buffer.isDetached()) {
        buffer = QByteArray();
    }
    // Copied outside the lock: a take() never waits for a copy of many megabytes.
    buffer.resize(size);
    std::memcpy(buffer.data(), data, static_cast<std::size_t>(size));
    return put({std::move(buffer), generation});
}

bool PendingPayloadSlot::append(Payload payload) {
    std::lock_guard lock(mutex_);
    const bool wasEmpty = !pending_.has_value() && changes_.isEmpty();
    changes_.append(std::move(payload));
    return wasEmpty;
}

bool PendingPayloadSlot::appendCopy(const char* data, qsizetype size, qint64 generation) {
    return append({QByteArray(data, size), generation});
}

PendingPayloadSlot::Batch PendingPayloadSlot::takeAll() {
    Batch batch;
    std::lock_guard lock(mutex_);
    batch.whole = std::exchange(pending_, std::nullopt);
    batch.changes.swap(changes_);
    return batch;
}

void PendingPayloadSlot::recycle(QByteArray bytes) {
    QByteArray dropped; // freed after the lock, as in put()
    std::lock_guard lock(mutex_);
    if (!pending_) {
        dropped.swap(spare_);
        return;
    }
    if (spare_.isNull() && bytes.isDetached()) {
        spare_.swap(bytes);
    }
}

bool PendingPayloadSlot::holdsSpare() {
    std::lock_guard lock(mutex_);
    return !spare_.isNull();
}

std::optional<PendingPayloadSlot::Payload> PendingPayloadSlot::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(pending_, std::nullopt);
}

void PendingPayloadSlot::discard() {
    std::optional<Payload> dropped; // freed after the lock, as in put()
    QList<Payload> droppedChanges;
    std::lock_guard lock(mutex_);
    dropped.swap(pending_);
    droppedChanges.swap(changes_);
}

void PendingPayloadSlot::dropSpare() {
    QByteArray dropped; // freed after the lock, as in put()
    std::lock_guard lock(mutex_);
    dropped.swap(spare_);
}
