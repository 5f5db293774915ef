// A thread's keep as its users see it: one object per thread for as long as the thread runs, deleted at its
// exit, including one first asked for while another is deleted; asked for after that it answers nullptr, so
// whatever a thread-local of the thread lets go later is freed at once rather than kept with no one to free it.
#include "base/ThreadKeep.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using ostrevo::core::ThreadKeep;

std::mutex logLock;
std::vector<std::string> events;

void note(std::string event) {
    std::lock_guard lock(logLock);
    events.push_back(std::move(event));
}

struct Second {
    Second() { note("second made"); }
    ~Second() { note("second deleted"); }
};
constinit thread_local ThreadKeep secondKeep = ThreadKeep::of<Second>();

struct First {
    First() { note("first made"); }
    ~First();
};
constinit thread_local ThreadKeep firstKeep = ThreadKeep::of<First>();

// Lets go of something into its own keep, and into one this thread has not asked for yet.
First::~First() {
    note(std::string("first deleted, first ") + (firstKeep.here() ? "there" : "none"));
    note(secondKeep.here() ? "second there" : "second none");
}

struct Never {
    Never() { note("never made"); }
};
constinit thread_local ThreadKeep neverKeep = ThreadKeep::of<Never>();

// Made before the thread's first keep, so it outlives them all.
struct LateAsker {
    ~LateAsker() {
        note(std::string("late: first ") + (firstKeep.here() ? "there" : "none") + ", never " +
             (neverKeep.here() ? "there" : "none"));
    }
};

TEST(ThreadKeep, EachThreadHasItsOwnUntilItsExitAndNoneAfter) {
    void* mine = firstKeep.here();
    events.clear();
    std::thread([mine] {
        thread_local LateAsker asker;
        (void)asker;
        void* first = firstKeep.here();
        note(first == firstKeep.here() ? "same again" : "another");
        note(first != mine ? "not the test thread's" : "the test thread's");
    }).join();
    const std::vector<std::string> want = {"first made",
                                           "same again",
                                           "not the test thread's",
                                           "first deleted, first none",
                                           "second made",
                                           "second there",
                                           "second deleted",
                                           "late: first none, never none"};
    EXPECT_EQ(events, want);
    EXPECT_EQ(firstKeep.here(), mine);
}

} // namespace
