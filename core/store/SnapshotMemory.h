// Memory advice shared by every snapshot buffer.
#pragma once

#include <cstddef>

namespace ostrevo::core {

// Snapshots of large stores run to tens of megabytes; with transparent huge pages the kernel faults them in
// 2 MiB at a time instead of 4 KiB, which otherwise dominates a first build.
void adviseHugePages(char* data, std::size_t size);

} // namespace ostrevo::core
