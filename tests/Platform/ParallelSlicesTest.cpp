#include "Platform/ParallelSlices.h"

#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <latch>
#include <vector>

// A pass started on the pool it slices onto, with every other thread of that pool busy, runs the slices no
// thread took up itself instead of waiting behind itself, and each slice runs once.
TEST(ParallelSlices, APassRunFromInsideABusyPoolStillRunsEverySliceOnce) {
    struct Case {
        const char* name;
        int threads;
    };
    const Case cases[] = {{"the pass holds the pool's one thread", 1}, {"every other thread blocked", 3}};
    constexpr int slices = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QThreadPool pool;
        pool.setMaxThreadCount(c.threads);
        QSemaphore blocked;
        for (int i = 1; i < c.threads; ++i) {
            pool.start([&blocked] { blocked.acquire(); });
        }
        std::vector<int> ran(slices, 0);
        // A latch, not Qt's semaphore: a thread checker sees it order the pass's writes before the reads below.
        std::latch passDone(1);
        pool.start([&] {
            Platform::runSlices(pool, slices, [&](int slice) { ++ran[std::size_t(slice)]; });
            passDone.count_down();
        });
        passDone.wait();
        blocked.release(c.threads - 1);
        pool.waitForDone();
        EXPECT_EQ(ran, std::vector<int>(slices, 1));
    }
}
