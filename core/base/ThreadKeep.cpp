#include "base/ThreadKeep.h"

namespace ostrevo::core {

namespace {
// The keeps this thread has made, the newest first: deleted in that order at its exit, as thread-locals are.
constinit thread_local ThreadKeep* newestKeep = nullptr;
// Set once they are deleted: a keep first asked for after that is never made.
constinit thread_local bool keepsEnded = false;
} // namespace

void* ThreadKeep::first() {
    // One clean-up registered per thread, at its first keep, for all of them.
    struct End {
        ~End() { ThreadKeep::endAll(); }
    };
    if (keepsEnded) {
        gone_ = true;
        return nullptr;
    }
    thread_local End end;
    (void)end;
    kept_ = make_();
    older_ = newestKeep;
    newestKeep = this;
    return kept_;
}

void ThreadKeep::endAll() noexcept {
    // Deleting one keep's object may let go of something into another, or make one first asked for then:
    // that one joins the list and is deleted here too.
    while (ThreadKeep* keep = newestKeep) {
        newestKeep = keep->older_;
        void* kept = keep->kept_;
        keep->kept_ = nullptr;
        keep->gone_ = true;
        keep->drop_(kept);
    }
    keepsEnded = true;
}

} // namespace ostrevo::core
