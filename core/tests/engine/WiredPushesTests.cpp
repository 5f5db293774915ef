// Pushes as the engine wires them: a store, recorder and notifier, the recorder's changes handed on from its
// turn, and every push applied to a listener's list: what shows, in which order, and which thread pushed it.
#include "PushReader.h"
#include "engine/Notifier.h"
#include "engine/PushTestEntries.h"
#include "engine/TrafficPushes.h"
#include "store/Entry.h"
#include "store/Filter.h"
#include "store/Recorder.h"
#include "store/TrafficStore.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace ostrevo::core;
using namespace ostrevo::test;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

EntryRecord lone(std::uint64_t seq, int status) {
    EntryRecord r = getRecord(seq, status, "/lone/");
    if (status)
        r.durationMs = 1;
    return r;
}

std::string threadName() {
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return name;
}

// A store, recorder and notifier wired as the engine wires them: the recorder's changes are handed on from
// its turn, and every push is applied to a listener's list (held), noting which thread made it.
struct WiredPushes {
    WiredPushes(std::chrono::milliseconds interval, bool paced)
        : notifier(
              [this, paced] {
                  const auto text = pushes.next(store, filter, true);
                  if (!text.empty()) {
                      std::lock_guard lock(mutex);
                      followed = followed && applyPush(held, heldSeq, text);
                      pushedBy.push_back(threadName());
                      pushes.markDelivered();
                  }
                  pushed.notify_all();
                  return paced;
              },
              interval) {
        notifierPtr = &notifier;
        name->done = true;
    }
    auto parts() {
        return std::tie(store, filter, mutex, pushed, held, followed, pushedBy, notifier, recorder, name);
    }

    // Stops the recorder and drains the notifier: every push followed the one before it, and together they
    // show the store's list.
    void stopAndCompareWithTheStore() {
        recorder.stop();
        notifier.drain();
        std::lock_guard lock(mutex);
        EXPECT_TRUE(followed) << "a push did not follow the one before it";
        EXPECT_EQ(held, json::parse(store.buildSnapshot(*filter, 0)));
    }

    // Each push was made by the recorder's thread or the notifier's, and at least one by the recorder's.
    void expectPushedFromTheRecordersTurn() {
        std::lock_guard lock(mutex);
        for (const auto& by : pushedBy)
            EXPECT_TRUE(by == "ostrevo-record" || by == "ostrevo-notify") << by;
        EXPECT_NE(std::find(pushedBy.begin(), pushedBy.end(), "ostrevo-record"), pushedBy.end());
    }

    std::atomic<Notifier*> notifierPtr{nullptr};
    TrafficStore store{[this] {
        if (auto* n = notifierPtr.load())
            n->markTrafficDirty(!Recorder::onRecorderThread());
    }};
    TrafficPushes pushes;
    const std::shared_ptr<const FilterState> filter = filterOf("all");
    std::mutex mutex;
    std::condition_variable pushed;
    json held = json::array();
    std::uint64_t heldSeq = 0;
    bool followed = true;
    std::vector<std::string> pushedBy;
    Notifier notifier;
    Recorder recorder{store, nullptr,
                      [this](bool idle, bool comesBack) { return notifier.handOn(idle, comesBack); }};
    std::shared_ptr<ClientName> name = std::make_shared<ClientName>();
};

// Wired as the engine wires them: the recorder's changes are handed on from its turn. Exchanges coming one
// at a time are each pushed with their response, in order, the pushes adding up to the list; a lone
// exchange's push is made by the recorder's thread itself, and none by a thread of neither.
TEST(Notifier, ExchangesRecordedOneAtATimeArePushedInOrderFromTheRecordersTurn) {
    WiredPushes wired(0ms, false);
    auto [store, filter, mutex, pushed, held, followed, pushedBy, notifier, recorder, name] = wired.parts();

    std::vector<std::string> ids;
    for (std::uint64_t seq = 1; seq <= 5; ++seq) {
        recorder.record(lone(seq, 0), true, name);
        recorder.record(lone(seq, 200 + int(seq)), false, name);
        ids.push_back("e" + std::to_string(seq));
        std::unique_lock lock(mutex);
        ASSERT_TRUE(pushed.wait_for(lock, 30s, [&] {
            return !held.empty() && held.back()["id"] == ids.back() && held.back()["response"]["status_code"] == 200 + int(seq);
        })) << "exchange " << seq << " was never pushed with its response: " << held.dump();
        EXPECT_EQ(idsOf(held), ids);
    }
    wired.stopAndCompareWithTheStore();
    wired.expectPushedFromTheRecordersTurn();
}

} // namespace

namespace {

// Wired as the engine wires them, exchanges closer together than the push spacing: a lone exchange, one
// right after it, a request whose response comes later, that response, and one more. Each shows in order
// with what it has so far. The pushes the spacing holds back are made once due, mostly by the recorder's
// thread; under load it may hand one to the notifier's, which is slower but shows the same rows.
TEST(Notifier, ExchangesCloserThanThePushSpacingAreShownInOrderOnceTheirPushIsDue) {
    WiredPushes wired(150ms, false);
    auto [store, filter, mutex, pushed, held, followed, pushedBy, notifier, recorder, name] = wired.parts();

    struct Step {
        const char* what;
        std::uint64_t seq;
        bool request;  // its first record
        int status;    // its response's, 0: none yet
    };
    const Step steps[] = {
        {"a lone exchange", 1, true, 200},
        {"another right after it", 2, true, 201},
        {"a request whose response has not come", 3, true, 0},
        {"that response", 3, false, 203},
        {"one more", 4, true, 204},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.request)
            recorder.record(lone(step.seq, 0), true, name);
        if (step.status)
            recorder.record(lone(step.seq, step.status), false, name);
        std::vector<std::string> ids;
        for (std::uint64_t seq = 1; seq <= step.seq; ++seq)
            ids.push_back("e" + std::to_string(seq));
        std::unique_lock lock(mutex);
        ASSERT_TRUE(pushed.wait_for(lock, 30s, [&] {
            if (idsOf(held) != ids)
                return false;
            const json& response = held.back()["response"];
            return step.status ? response.is_object() && response["status_code"] == step.status
                               : !response.is_object();
        })) << "never shown: " << held.dump();
    }
    wired.stopAndCompareWithTheStore();
    wired.expectPushedFromTheRecordersTurn();
}

} // namespace

namespace {

// Wired as the engine wires them, with the engine's push spacing: a burst recorded from several threads,
// then one exchange alone. Every push follows the one before, the burst's end reaches the listener, and so
// does the lone exchange with its response.
TEST(Notifier, ABurstThenALoneExchangeArePushedInOrderWithTheEnginesSpacing) {
    WiredPushes wired(100ms, true);
    auto [store, filter, mutex, pushed, held, followed, pushedBy, notifier, recorder, name] = wired.parts();

    constexpr std::uint64_t kThreads = 4;
    constexpr std::uint64_t kEach = 200;
    std::vector<std::thread> writers;
    for (std::uint64_t t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (std::uint64_t i = 1; i <= kEach; ++i) {
                const auto seq = t * kEach + i;
                recorder.record(lone(seq, 0), true, name);
                recorder.record(lone(seq, 200), false, name);
            }
        });
    for (auto& w : writers)
        w.join();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(pushed.wait_for(lock, 30s, [&] {
            return held.size() == kThreads * kEach &&
                   std::all_of(held.begin(), held.end(), [](const json& e) { return e["response"].is_object(); });
        })) << "the burst's end was never pushed: " << held.size() << " entries held";
    }
    const std::uint64_t alone = kThreads * kEach + 1;
    recorder.record(lone(alone, 0), true, name);
    recorder.record(lone(alone, 204), false, name);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(pushed.wait_for(lock, 30s, [&] {
            return !held.empty() && held.back()["id"] == "e" + std::to_string(alone) &&
                   held.back()["response"]["status_code"] == 204;
        })) << "the lone exchange was never pushed with its response";
    }
    wired.stopAndCompareWithTheStore();
}

} // namespace
