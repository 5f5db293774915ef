// A value that one writer replaces whole while many threads read it: a reader keeps what it took for as
// long as it needs it, whatever is set meanwhile.
#pragma once

#include <memory>
#include <mutex>

namespace ostrevo::core {

template <class T> class SharedValue {
public:
    std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<T> value_;
};

} // namespace ostrevo::core
