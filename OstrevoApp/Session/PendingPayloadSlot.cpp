#include "Session/PendingPayloadSlot.h"

#include <utility>

bool PendingPayloadSlot::put(Payload payload) {
    // Declared before the lock: a replaced payload of many megabytes is freed after the lock is released.
    std::optional<Payload> replaced;
    std::lock_guard lock(mutex_);
    const bool wasEmpty = !pending_.has_value();
    replaced.swap(pending_);
    pending_ = std::move(payload);
    return wasEmpty;
}

std::optional<PendingPayloadSlot::Payload> PendingPayloadSlot::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(pending_, std::nullopt);
}

void PendingPayloadSlot::discard() {
    std::optional<Payload> dropped; // freed after the lock, as in put()
    std::lock_guard lock(mutex_);
    dropped.swap(pending_);
}
