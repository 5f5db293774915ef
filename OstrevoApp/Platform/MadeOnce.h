#pragma once

#include <memory>

namespace Platform {

// The object in slot, made by make the first time it is asked for: for services whose making reads their
// files or reaches the core, so that nothing does so before it is needed.
template <typename Service, typename Make> Service& madeOnce(std::unique_ptr<Service>& slot, Make make) {
    if (!slot) {
        slot = make();
    }
    return *slot;
}

} // namespace Platform
