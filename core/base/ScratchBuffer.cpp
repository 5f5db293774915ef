#include "base/ScratchBuffer.h"

#include "base/KeptBlocks.h"

namespace ostrevo::core {

ScratchBuffer::ScratchBuffer(std::size_t size) : bytes_(static_cast<char*>(KeptBlocks::take(size))), size_(size) {}

ScratchBuffer::~ScratchBuffer() {
    KeptBlocks::give(bytes_, size_);
}

} // namespace ostrevo::core
