// What a script hook answered: a malloc'd C string owned here and released with free() exactly once.
#pragma once

#include <string_view>

namespace ostrevo::core::pipeline {

class HookResult {
public:
    HookResult() = default;
    explicit HookResult(char* text) noexcept : text_(text) {}
    HookResult(HookResult&& other) noexcept : text_(other.text_) { other.text_ = nullptr; }
    HookResult& operator=(HookResult&& other) noexcept;
    HookResult(const HookResult&) = delete;
    HookResult& operator=(const HookResult&) = delete;
    ~HookResult();

    // NULL means the hook left the message alone.
    bool empty() const { return text_ == nullptr; }
    std::string_view text() const { return text_ ? std::string_view(text_) : std::string_view(); }

private:
    char* text_ = nullptr;
};

} // namespace ostrevo::core::pipeline
