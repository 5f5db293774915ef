#include "pipeline/HookThreads.h"

#include "FreeCounter.h"
#include "base/Limits.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using namespace ostrevo::core::pipeline;
using namespace std::chrono_literals;

// Waits for a condition; the deadline only keeps a broken build from hanging the run.
template <class Pred> bool eventually(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Hooks the way the app registers them: plain C functions.
std::mutex gateMutex;
std::condition_variable gateOpened;
bool gateOpen = false;
std::atomic<int> inside{0};
std::atomic<int> mostInside{0};
std::vector<freecount::Tracked> handedOut; // guarded by gateMutex

char* answerWith(const char* text) {
    const auto t = freecount::tracked(text);
    std::lock_guard lock(gateMutex);
    handedOut.push_back(t);
    return t.text;
}

char* blockingHook(const char* request) {
    const int now = ++inside;
    for (int seen = mostInside.load(); now > seen && !mostInside.compare_exchange_weak(seen, now);) {
    }
    {
        std::unique_lock lock(gateMutex);
        gateOpened.wait(lock, [] { return gateOpen; });
    }
    --inside;
    return answerWith((std::string("slow:") + request).c_str());
}

char* quickHook(const char* request) {
    return answerWith((std::string("quick:") + request).c_str());
}

char* nullHook(const char*) {
    return nullptr;
}

struct Answers {
    std::mutex mutex;
    std::vector<std::string> texts;
    int stopped = 0;
    bool resumedElsewhere = false;

    int count() {
        std::lock_guard lock(mutex);
        return static_cast<int>(texts.size()) + stopped;
    }
};

class HookThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        gateOpen = false;
        inside = 0;
        mostInside = 0;
        handedOut.clear();
        ioThread = std::thread([this] { io.run(); });
    }
    void TearDown() override {
        openGate();
        work.reset();
        ioThread.join();
    }

    // Each call runs as its own coroutine on the I/O thread, as an exchange would.
    void spawn(HookThreads& threads, char* (*hook)(const char*), std::string argument) {
        asio::co_spawn(
            io,
            [this, &threads, hook, argument]() -> asio::awaitable<void> {
                std::function<char*()> job = [hook, argument] { return hook(argument.c_str()); };
                auto pending = threads.call(std::move(job));
                HookAnswer a = co_await std::move(pending);
                std::lock_guard lock(answers.mutex);
                answers.resumedElsewhere |= std::this_thread::get_id() != ioThread.get_id();
                if (a.stopped)
                    ++answers.stopped;
                else
                    answers.texts.emplace_back(a.result.empty() ? "(null)" : a.result.text());
            },
            asio::detached);
    }

    static void openGate() {
        std::lock_guard lock(gateMutex);
        gateOpen = true;
        gateOpened.notify_all();
    }

    static bool everyResultFreedOnce() {
        return eventually([] {
            std::lock_guard lock(gateMutex);
            for (const auto& t : handedOut)
                if (freecount::freed(t) != 1)
                    return false;
            return true;
        });
    }

    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
    std::thread ioThread;
    Answers answers;
};

TEST_F(HookThreadsTest, ASlowHookHoldsOnlyItsOwnCall) {
    HookThreads threads;
    spawn(threads, blockingHook, "a");
    ASSERT_TRUE(eventually([] { return inside.load() == 1; }));
    for (int i = 0; i < 20; ++i)
        spawn(threads, quickHook, std::to_string(i));
    spawn(threads, nullHook, "n");
    ASSERT_TRUE(eventually([&] { return answers.count() == 21; }));
    EXPECT_EQ(inside.load(), 1); // the slow one is still inside its hook
    openGate();
    ASSERT_TRUE(eventually([&] { return answers.count() == 22; }));
    std::lock_guard lock(answers.mutex);
    EXPECT_EQ(answers.texts.back(), "slow:a");
    EXPECT_NE(std::find(answers.texts.begin(), answers.texts.end(), "quick:19"), answers.texts.end());
    EXPECT_NE(std::find(answers.texts.begin(), answers.texts.end(), "(null)"), answers.texts.end());
    EXPECT_EQ(answers.stopped, 0);
    EXPECT_FALSE(answers.resumedElsewhere);
    EXPECT_TRUE(everyResultFreedOnce());
}

TEST_F(HookThreadsTest, CallsBeyondTheThreadLimitWaitForAFreeThread) {
    HookThreads threads;
    const int limit = static_cast<int>(ostrevo::core::limits::kHookThreads);
    for (int i = 0; i < limit + 6; ++i)
        spawn(threads, blockingHook, std::to_string(i));
    ASSERT_TRUE(eventually([&] { return inside.load() == limit; }));
    EXPECT_EQ(answers.count(), 0);
    openGate();
    ASSERT_TRUE(eventually([&] { return answers.count() == limit + 6; }));
    EXPECT_EQ(mostInside.load(), limit);
    EXPECT_TRUE(everyResultFreedOnce());
}

TEST_F(HookThreadsTest, StopReleasesEveryWaiterAndFreesLateResults) {
    HookThreads threads(2);
    for (int i = 0; i < 5; ++i)
        spawn(threads, blockingHook, std::to_string(i));
    ASSERT_TRUE(eventually([] { return inside.load() == 2; }));
    threads.stop();
    ASSERT_TRUE(eventually([&] { return answers.count() == 5; }));
    spawn(threads, quickHook, "after stop");
    ASSERT_TRUE(eventually([&] { return answers.count() == 6; }));
    {
        std::lock_guard lock(answers.mutex);
        EXPECT_EQ(answers.stopped, 6);
        EXPECT_TRUE(answers.texts.empty());
    }
    // The two hooks that were running answer late; nothing reaches the callers, each result is freed once.
    openGate();
    ASSERT_TRUE(eventually([] { return inside.load() == 0; }));
    ASSERT_TRUE(eventually([] {
        std::lock_guard lock(gateMutex);
        return handedOut.size() == 2;
    }));
    EXPECT_TRUE(everyResultFreedOnce());
    EXPECT_EQ(answers.count(), 6);
}

TEST(HookResult, FreesItsTextExactlyOnceWhereverItEnds) {
    const auto kept = freecount::tracked("kept");
    const auto moved = freecount::tracked("moved");
    const auto overwritten = freecount::tracked("overwritten");
    {
        HookResult a(kept.text);
        HookResult b(moved.text);
        HookResult c(std::move(b));
        HookResult d(overwritten.text);
        d = std::move(c); // frees "overwritten", takes "moved"
        EXPECT_EQ(freecount::freed(overwritten), 1);
        EXPECT_EQ(d.text(), "moved");
        EXPECT_TRUE(b.empty());
        HookResult none;
        none = HookResult();
    }
    EXPECT_EQ(freecount::freed(kept), 1);
    EXPECT_EQ(freecount::freed(moved), 1);
    EXPECT_EQ(freecount::freed(overwritten), 1);
}

} // namespace
