#include "FreeCounter.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

extern "C" void __real_free(void* p);

namespace freecount {
namespace {

struct Slot {
    std::atomic<void*> pointer{nullptr};
    std::atomic<int> frees{0};
};

// Slots are never reused, so a count survives the allocator handing the same address out again.
std::array<Slot, 8192> slots;
std::atomic<int> used{0};

} // namespace

Tracked tracked(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    std::memcpy(copy, text, size);
    const int n = used.load();
    for (int i = 0; i < n; ++i) {
        void* same = copy;
        slots[i].pointer.compare_exchange_strong(same, nullptr); // an earlier string freed at this address
    }
    const int slot = used.fetch_add(1);
    if (slot >= static_cast<int>(slots.size()))
        std::abort();
    slots[slot].pointer.store(copy);
    return {copy, slot};
}

int freed(const Tracked& t) {
    return slots[t.slot].frees.load();
}

} // namespace freecount

extern "C" void __wrap_free(void* p) {
    if (p) {
        const int n = freecount::used.load();
        for (int i = 0; i < n; ++i)
            if (freecount::slots[i].pointer.load() == p)
                freecount::slots[i].frees.fetch_add(1);
    }
    __real_free(p);
}
