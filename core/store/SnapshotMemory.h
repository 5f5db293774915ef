// Memory advice shared by every snapshot buffer and the blocks captures are stored in.
#pragma once

#include <cstddef>

namespace ostrevo::core {

// Snapshots of large stores run to tens of megabytes; with transparent huge pages the kernel faults them in
// 2 MiB at a time instead of 4 KiB, which otherwise dominates a first build.
void adviseHugePages(char* data, std::size_t size);
// Maps the whole pages of a block about to be filled piece by piece in one call: each first touch of a fresh
// page is otherwise a fault of its own, and on a virtual machine a fault costs many times the copy.
void prefaultPages(char* data, std::size_t size);

} // namespace ostrevo::core
