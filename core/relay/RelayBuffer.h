// A relay's buffer: small while the traffic is, a large one reused on this thread while bulk flows.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace ostrevo::core {

class RelayBuffer {
public:
    // smallBytes of its own to start with; 0 starts with none (useLarge() before reading).
    explicit RelayBuffer(std::size_t smallBytes);
    ~RelayBuffer();
    RelayBuffer(const RelayBuffer&) = delete;
    RelayBuffer& operator=(const RelayBuffer&) = delete;

    char* data() { return large_ ? large_.get() : small_.data(); }
    std::size_t size() const;
    bool isLarge() const { return large_ != nullptr; }

    // A large buffer from this thread's spares (a fresh one is faulted in page by page each time).
    void useLarge();
    // After a read of got bytes (data() is free again): one that filled the small buffer moves to a large
    // one; a small read while large gives the large one back, so a quiet connection holds little.
    void fit(std::size_t got);

private:
    void giveBack();

    std::vector<char> small_;
    std::unique_ptr<char[]> large_;
};

} // namespace ostrevo::core
