#include "Traffic/PackedSlots.h"

#include <array>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr std::size_t slotStep = 16;
constexpr std::size_t slotSizes = PackedSlots::largest / slotStep;
constexpr std::size_t slotRegionBytes = 64 * 1024;

struct FreePackedSlot {
    FreePackedSlot* next;
};

struct PackedSlotState {
    std::mutex mutex;
    std::array<FreePackedSlot*, slotSizes> free{};
    std::array<std::byte*, slotSizes> fresh{};
    std::array<std::size_t, slotSizes> freshLeft{};
    std::vector<std::unique_ptr<std::byte[]>> regions;
};

PackedSlotState& packedSlotState() {
    // Never destroyed: lists let go during the process's exit still give their slots back.
    static PackedSlotState* const held = new PackedSlotState;
    return *held;
}

std::size_t packedSizeClass(std::size_t size) {
    return (size + slotStep - 1) / slotStep - 1;
}

} // namespace

void* PackedSlots::take(std::size_t size) {
    if (size == 0 || size > largest) {
        return ::operator new(size);
    }
    const std::size_t kind = packedSizeClass(size);
    const std::size_t bytes = (kind + 1) * slotStep;
    PackedSlotState& all = packedSlotState();
    const std::lock_guard lock(all.mutex);
    if (FreePackedSlot* slot = all.free[kind]) {
        all.free[kind] = slot->next;
        return slot;
    }
    if (all.freshLeft[kind] < bytes) {
        all.regions.push_back(std::make_unique<std::byte[]>(slotRegionBytes));
        all.fresh[kind] = all.regions.back().get();
        all.freshLeft[kind] = slotRegionBytes;
    }
    std::byte* slot = all.fresh[kind];
    all.fresh[kind] += bytes;
    all.freshLeft[kind] -= bytes;
    return slot;
}

void PackedSlots::give(void* slot, std::size_t size) {
    if (!slot) {
        return;
    }
    if (size == 0 || size > largest) {
        ::operator delete(slot);
        return;
    }
    const std::size_t kind = packedSizeClass(size);
    PackedSlotState& all = packedSlotState();
    const std::lock_guard lock(all.mutex);
    auto* freed = static_cast<FreePackedSlot*>(slot);
    freed->next = all.free[kind];
    all.free[kind] = freed;
}
