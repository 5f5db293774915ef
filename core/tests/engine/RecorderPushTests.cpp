// Pushes of exchanges whose client's name is still being looked up, wired as the engine wires them: the
// recorder's changes handed on from its turn, a push that would show an exchange before its name held for it,
// and every push applied to a listener's list. What the listener is shown, in order, and with which names.
#include "PushReader.h"
#include "base/Limits.h"
#include "engine/Notifier.h"
#include "engine/PushTestEntries.h"
#include "engine/TrafficPushes.h"
#include "store/Entry.h"
#include "store/Filter.h"
#include "store/Recorder.h"
#include "store/TrafficStore.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace recorderpush {

using namespace ostrevo::core;
using namespace ostrevo::test;
using namespace std::chrono_literals;
using nlohmann::json;

// A hold no test outlives: a row held for its name shows only because something ended the hold.
constexpr std::chrono::milliseconds kEndlessHold = std::chrono::hours(1);

EntryRecord exchange(std::uint64_t seq, bool answered) {
    EntryRecord r = getRecord(seq, answered ? 200 : 0, "/named/");
    if (answered)
        r.durationMs = 1;
    return r;
}

// A row as the listener shows it: "e<seq> <status or -> <app name or ->".
std::vector<std::string> rowsOf(const json& list) {
    std::vector<std::string> rows;
    for (const auto& e : list) {
        const json& response = e["response"];
        rows.push_back(e["id"].get<std::string>() + " " +
                       (response.is_object() ? std::to_string(response["status_code"].get<int>()) : "-") + " " +
                       e.value("app_name", "-"));
    }
    return rows;
}

// A store, recorder and notifier wired as the engine wires them, the notifier holding a push that would only
// show exchanges under way or waiting for their client's name, up to hold.
struct NamedPushes {
    explicit NamedPushes(std::chrono::milliseconds hold)
        : notifier([this] { return push(); }, limits::kPushInterval, {},
                   Notifier::Hold{[this] { return pushes.onlyUnfinishedDue(store); }, hold}) {
        notifierPtr = &notifier;
    }

    bool push() {
        const auto text = pushes.next(store, filter, true);
        std::lock_guard lock(mutex);
        if (!text.empty()) {
            followed = followed && applyPush(held, heldSeq, text);
            auto rows = rowsOf(held);
            if (rows != (seen.empty() ? std::vector<std::string>{} : seen.back()))
                seen.push_back(std::move(rows));
            pushes.markDelivered();
        }
        changed.notify_all();
        return false;
    }

    // Waits (30 s at most) for pred, checked after each change of the store and each push.
    bool waitFor(const std::function<bool()>& pred) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, pred);
    }

    std::atomic<Notifier*> notifierPtr{nullptr};
    std::mutex mutex;
    std::condition_variable changed;
    TrafficStore store{[this] {
        { std::lock_guard lock(mutex); }
        changed.notify_all();
        if (auto* n = notifierPtr.load())
            n->markTrafficDirty(!Recorder::onRecorderThread());
    }};
    TrafficPushes pushes;
    const std::shared_ptr<const FilterState> filter = filterOf("all");
    json held = json::array();
    std::uint64_t heldSeq = 0;
    bool followed = true;
    // Each list the listener held after a push that changed it, from the first that held a row.
    std::vector<std::vector<std::string>> seen;
    Notifier notifier;
    Recorder recorder{store, nullptr,
                      [this](bool idle, bool comesBack) { return notifier.handOn(idle, comesBack); }};
};

struct Step {
    enum Kind { Exchange, Answer } kind;
    int client;                      // 0: a client named before its first exchange
    std::uint64_t seq;               // Exchange: its entry
    std::optional<std::string> name; // Answer: what the client's name search found
    std::vector<std::string> rows;   // the listener's list once the step shows; none: nothing new shows
};

struct Case {
    const char* what;
    std::chrono::milliseconds hold;
    bool wholeExchange; // handed over in one record, its response with its request, else in two
    std::vector<Step> steps;
};

Step ex(int client, std::uint64_t seq, std::vector<std::string> rows = {}) {
    return {Step::Exchange, client, seq, std::nullopt, std::move(rows)};
}

Step answer(int client, std::optional<std::string> name, std::vector<std::string> rows) {
    return {Step::Answer, client, 0, std::move(name), std::move(rows)};
}

// A lone exchange from a new client is shown once its client's name is known, with that name; once the
// client is known to have none (it closed first), without one; and once the hold ends when no answer comes,
// named when it comes after all. In a trickle each row shows in order, and a row still waiting for its name
// shows unnamed with the next exchange, then takes its name.
TEST(RecorderPush, ARowWaitingForItsClientsNameShowsOnceTheNameIsKnownOrKnownNotToCome) {
    const Case cases[] = {
        {"a lone exchange whose name comes late", kEndlessHold, false,
         {ex(0, 1, {"e1 200 known"}), ex(1, 2), answer(1, "curl", {"e1 200 known", "e2 200 curl"})}},
        {"a lone exchange whose client closed before its name was found", kEndlessHold, false,
         {ex(0, 1, {"e1 200 known"}), ex(1, 2), answer(1, std::nullopt, {"e1 200 known", "e2 200 -"})}},
        {"a lone exchange whose name search never answers within the hold", limits::kUnfinishedPushHold, true,
         {ex(0, 1, {"e1 200 known"}), ex(1, 2, {"e1 200 known", "e2 200 -"}),
          answer(1, "curl", {"e1 200 known", "e2 200 curl"})}},
        {"a trickle", kEndlessHold, false,
         {ex(0, 1, {"e1 200 known"}),
          ex(1, 2),
          answer(1, "curl", {"e1 200 known", "e2 200 curl"}),
          ex(2, 3),
          answer(2, std::nullopt, {"e1 200 known", "e2 200 curl", "e3 200 -"}),
          ex(0, 4, {"e1 200 known", "e2 200 curl", "e3 200 -", "e4 200 known"}),
          ex(1, 5, {"e1 200 known", "e2 200 curl", "e3 200 -", "e4 200 known", "e5 200 curl"}),
          ex(3, 6),
          ex(0, 7, {"e1 200 known", "e2 200 curl", "e3 200 -", "e4 200 known", "e5 200 curl", "e6 200 -",
                    "e7 200 known"}),
          answer(3, "wget",
                 {"e1 200 known", "e2 200 curl", "e3 200 -", "e4 200 known", "e5 200 curl", "e6 200 wget",
                  "e7 200 known"})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NamedPushes wired(c.hold);
        // The listener holds the (empty) list first, as an app that registered before the traffic came.
        wired.store.announce();
        ASSERT_TRUE(wired.waitFor([&] { return wired.heldSeq > 0; })) << "the list was never pushed";
        std::map<int, std::shared_ptr<ClientName>> clients;
        const auto client = [&](int id) {
            auto& slot = clients[id];
            if (!slot) {
                slot = std::make_shared<ClientName>();
                if (id == 0) {
                    slot->name = "known";
                    slot->done = true;
                }
            }
            return slot;
        };
        std::vector<std::vector<std::string>> shown;
        for (const Step& step : c.steps) {
            if (step.kind == Step::Exchange) {
                if (!c.wholeExchange)
                    wired.recorder.record(exchange(step.seq, false), true, client(step.client));
                wired.recorder.record(exchange(step.seq, true), c.wholeExchange, client(step.client));
                // Stored before its name is answered: the name reaches a stored row, not one being built.
                ASSERT_TRUE(wired.waitFor([&] {
                    const auto stored = wired.store.find(step.seq);
                    return stored && stored->finished;
                })) << "e" << step.seq << " was never stored";
            } else {
                wired.recorder.nameFound(*client(step.client), step.name);
            }
            if (step.rows.empty())
                continue;
            shown.push_back(step.rows);
            ASSERT_TRUE(wired.waitFor([&] { return rowsOf(wired.held) == step.rows; }))
                << "never shown: " << testing::PrintToString(step.rows)
                << "\nshown: " << testing::PrintToString(rowsOf(wired.held));
        }
        wired.recorder.stop();
        wired.notifier.drain();
        std::lock_guard lock(wired.mutex);
        EXPECT_TRUE(wired.followed) << "a push did not follow the one before it";
        EXPECT_EQ(wired.seen, shown) << "the listener was shown rows in between";
        EXPECT_EQ(wired.held, json::parse(wired.store.buildSnapshot(*wired.filter, 0)));
        // Each entry holds the name its row shows, once.
        for (const auto& row : shown.back()) {
            const auto seq = std::stoull(row.substr(1, row.find(' ') - 1));
            const auto name = row.substr(row.rfind(' ') + 1);
            auto expected = exchange(seq, true);
            if (name != "-")
                expected.appName = name;
            EXPECT_EQ(wired.store.find(seq)->fullJson(), serializeEntry(expected, true)) << row;
        }
    }
}

} // namespace recorderpush
