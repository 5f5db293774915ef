// The one timer a thread keeps for many ends, as its owner sees it: each end handled at its look, in order and
// never before it, whatever order the ends were noted in; an end within the slack of the one waited for is
// handled with it; with no end left, or once stopped, the timer keeps the thread's context running no longer.
#include "base/EarliestEndTimer.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

namespace asio = boost::asio;
using ostrevo::core::EarliestEndTimer;
using clock_type = EarliestEndTimer::clock;
using std::chrono::milliseconds;

constexpr milliseconds kHour{3'600'000};
// Well past every short end, even on a loaded machine.
constexpr std::chrono::seconds kGenerous{10};

struct Handled {
    milliseconds end;
    milliseconds at;
};

struct Owner {
    clock_type::time_point start = clock_type::now();
    std::vector<milliseconds> ends;
    std::vector<Handled> handled;

    static clock_type::time_point look(void* self) { return static_cast<Owner*>(self)->look(); }
    clock_type::time_point look() {
        const auto now = clock_type::now();
        const auto at = std::chrono::duration_cast<milliseconds>(now - start);
        std::sort(ends.begin(), ends.end());
        auto next = clock_type::time_point::max();
        std::vector<milliseconds> left;
        for (auto end : ends) {
            if (start + end <= now)
                handled.push_back({end, at});
            else {
                left.push_back(end);
                next = std::min(next, start + end);
            }
        }
        ends = left;
        return next;
    }
};

TEST(EarliestEndTimer, EachEndIsHandledInOrderNoEarlierThanItselfAndTheWaitEndsWithTheLast) {
    struct Case {
        const char* name;
        milliseconds slack;
        std::vector<milliseconds> noted; // in this order
        std::vector<milliseconds> wantHandled;
        milliseconds wantFirstNotBefore; // the first end is handled no earlier than this
    };
    const Case cases[] = {
        {"an earlier end re-arms the wait", {}, {kHour, milliseconds(30)}, {milliseconds(30)}, milliseconds(30)},
        {"a later end waits for the next look",
         {},
         {milliseconds(30), milliseconds(60), kHour},
         {milliseconds(30), milliseconds(60)},
         milliseconds(30)},
        {"with no end left the wait ends",
         {},
         {milliseconds(60), milliseconds(30)},
         {milliseconds(30), milliseconds(60)},
         milliseconds(30)},
        {"an end within the slack of the one waited for is handled with it",
         milliseconds(250),
         {milliseconds(400), milliseconds(300)},
         {milliseconds(300), milliseconds(400)},
         milliseconds(400)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        Owner owner;
        EarliestEndTimer timer(&Owner::look, &owner, c.slack);
        timer.use(io.get_executor());
        for (auto end : c.noted) {
            owner.ends.push_back(end);
            timer.wake(owner.start + end);
        }
        const auto giveUp = clock_type::now() + kGenerous;
        while (owner.handled.size() < c.wantHandled.size() && !io.stopped() && clock_type::now() < giveUp)
            io.run_one_for(milliseconds(100));
        std::vector<milliseconds> handled;
        for (const auto& h : owner.handled) {
            handled.push_back(h.end);
            EXPECT_GE(h.at, h.end);
        }
        EXPECT_EQ(handled, c.wantHandled);
        if (!owner.handled.empty())
            EXPECT_GE(owner.handled.front().at, c.wantFirstNotBefore);
        // What is left waits an hour: stopped, the timer waits for nothing, an end noted after included.
        if (!owner.ends.empty()) {
            timer.stop();
            timer.wake(clock_type::now() + milliseconds(10));
        }
        io.restart();
        io.run_for(kGenerous);
        EXPECT_TRUE(io.stopped()) << "the context was kept running";
    }
}

} // namespace
