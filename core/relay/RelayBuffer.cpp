#include "relay/RelayBuffer.h"

#include "base/Limits.h"

namespace ostrevo::core {

namespace {

constexpr std::size_t kSpares = 4;

std::vector<std::unique_ptr<char[]>>& spares() {
    thread_local std::vector<std::unique_ptr<char[]>> list;
    return list;
}

} // namespace

RelayBuffer::RelayBuffer(std::size_t smallBytes) : small_(smallBytes) {}

RelayBuffer::~RelayBuffer() {
    giveBack();
}

std::size_t RelayBuffer::size() const {
    return large_ ? limits::kRelayBufferBytes : small_.size();
}

void RelayBuffer::useLarge() {
    if (large_)
        return;
    auto& spare = spares();
    if (spare.empty()) {
        large_.reset(new char[limits::kRelayBufferBytes]);
    } else {
        large_ = std::move(spare.back());
        spare.pop_back();
    }
}

void RelayBuffer::fit(std::size_t got) {
    if (!large_) {
        if (got == small_.size() && got)
            useLarge();
    } else if (got < small_.size()) {
        giveBack();
    }
}

void RelayBuffer::giveBack() {
    if (!large_)
        return;
    auto& spare = spares();
    if (spare.size() < kSpares)
        spare.push_back(std::move(large_));
    large_.reset();
}

} // namespace ostrevo::core
