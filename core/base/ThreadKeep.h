// One object per thread, made on the thread's first use and deleted at its exit, for what a thread keeps for
// its next connection. Declared constinit thread_local: from inside the shared library each thread-local read
// is a call, so a use is that one look-up and a test, with no guard to check. Once the thread's clean-up has
// run it answers nullptr, so whatever is let go after that is freed at once instead of kept with no one to
// free it.
#pragma once

namespace ostrevo::core {

class ThreadKeep {
public:
    // A keep of a T made with new T.
    template <class T>
    static constexpr ThreadKeep of() {
        return ThreadKeep([]() -> void* { return new T; },
                          [](void* kept) noexcept { delete static_cast<T*>(kept); });
    }
    ThreadKeep(const ThreadKeep&) = delete;
    ThreadKeep& operator=(const ThreadKeep&) = delete;

    // This thread's object, made on the first call; nullptr once the thread's clean-up has run.
    void* here() {
        if (kept_)
            return kept_;
        return gone_ ? nullptr : first();
    }

private:
    using Make = void* (*)();
    using Drop = void (*)(void*) noexcept;
    constexpr ThreadKeep(Make make, Drop drop) : make_(make), drop_(drop) {}
    void* first();
    static void endAll() noexcept;

    Make make_;
    Drop drop_;
    void* kept_ = nullptr;
    ThreadKeep* older_ = nullptr; // the thread's keeps made before this one
    bool gone_ = false;
};

} // namespace ostrevo::core
