#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace Platform {

// At quit, the containers of a long traffic list (millions of rows, each row's texts let go one by one) would
// keep the main thread seconds past the last save, freeing memory the system takes back at once when the
// process ends. Once the quit path has saved everything and called begin(), the owners of such containers
// hand them here as they go instead of freeing them. They are held from a static, so a leak checker counts
// them as reachable. Until begin() (in every test that destroys objects normally) nothing is kept.
class KeptUntilExit {
public:
    // The process ends next: what is handed to keep() from now on is not freed (main thread).
    static void begin();
    static bool underway();

    // Keeps the values until the process ends when the exit is under way; else does nothing (the caller's
    // copies are freed as usual). Handing a container over by copy works where copies share their storage.
    template <typename... T> static void keep(T&&... values) {
        if (underway()) {
            (hold(std::make_shared<std::decay_t<T>>(std::forward<T>(values))), ...);
        }
    }

    // Frees what is kept and ends the exit: for a test that quits the application and goes on.
    static void releaseAll();

private:
    static void hold(std::shared_ptr<const void> holder);
};

} // namespace Platform
