#pragma once

#include <cstddef>

// Small blocks of a few fixed sizes taken from a few large ones and given back to be taken again, so
// objects made at different times (the traffic list's chunk and group holders) lie side by side instead of
// between the rows they point to: a change that copies or lets go of many of them touches a few pages, not
// one page each. Larger blocks go to the heap. Thread-safe; the large blocks stay for the process's life.
class PackedSlots {
public:
    static void* take(std::size_t size);
    static void give(void* slot, std::size_t size);

    // The largest block served from the shared ones.
    static constexpr std::size_t largest = 256;
};
