// Memory for the capture of a large body, allocated and first touched on a thread of its own: zeroing fresh
// pages costs more than the copy, and an I/O thread relaying a download should not pay for it.
#pragma once

#include <string>

namespace ostrevo::core {

class CaptureBlocks {
public:
    // A string of limits::kCapturedBodyBytes zero bytes whose pages are already in memory, or an empty one
    // when none is ready: the first call starts the preparing thread, and one block is kept ready after each
    // take.
    static std::string take();
};

} // namespace ostrevo::core
