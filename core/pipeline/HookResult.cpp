#include "pipeline/HookResult.h"

#include <cstdlib>

namespace ostrevo::core::pipeline {

HookResult& HookResult::operator=(HookResult&& other) noexcept {
    if (this != &other) {
        std::free(text_);
        text_ = other.text_;
        other.text_ = nullptr;
    }
    return *this;
}

HookResult::~HookResult() {
    // The app allocates results with strdup, so free() is the matching release.
    std::free(text_);
}

} // namespace ostrevo::core::pipeline
