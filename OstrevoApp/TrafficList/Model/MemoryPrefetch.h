#pragma once

#include <QtGlobal>

// Entries and their texts lie scattered on the heap; a pass over 100,000 of them waits on memory more than
// it computes, so the texts a few entries ahead are requested early.
namespace MemoryPrefetch {

constexpr qsizetype distance = 16;

inline void request(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    Q_UNUSED(address);
#endif
}

} // namespace MemoryPrefetch
