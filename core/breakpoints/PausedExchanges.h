// Exchanges paused at a breakpoint: each waits, suspended, until the app executes or aborts it, its client
// leaves or the proxy stops. Holds no thread and no lock while paused, and no time-out runs.
#pragma once

#include "breakpoints/ExecutedMessages.h"
#include "store/Entry.h"

#include "ostrevo_core.h"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrevo::core {

class TrafficStore;

struct PauseRequest {
    bool responseStage = false;
    // The entry as stored: the request as paused (or as forwarded), and at the response stage the paused
    // response with its raw body.
    EntryRecord entry;
};

struct Resumption {
    enum class Kind {
        Continue,   // not paused: nobody is registered to see the pause
        Execute,    // go on with request / response
        Abort,      // close the client without a response
        ClientGone, // the client left while paused
        Stopped,    // the proxy stopped
    };
    Kind kind = Kind::Continue;
    std::optional<ExecutedRequest> request;   // Execute at the request stage
    std::optional<ExecutedResponse> response; // Execute at the response stage
    // Abort: the entry as marked in the store; later versions of the exchange build on it.
    std::optional<EntryRecord> aborted;
};

class PausedExchanges {
public:
    // Queues a task on the thread that delivers notifications, which runs them in the order queued.
    using Deliver = std::function<void(std::function<void()>)>;

    // The two callbacks are loaded per delivery; notifications go through deliver.
    PausedExchanges(Deliver deliver, TrafficStore& store, std::atomic<ostrevo_json_callback>& activeCallback,
                    std::atomic<ostrevo_json_callback>& hitCallback);
    ~PausedExchanges();
    PausedExchanges(const PausedExchanges&) = delete;
    PausedExchanges& operator=(const PausedExchanges&) = delete;

    // Run on the exchange's own executor; resumption is posted back to it. Cancelling the wait (a client
    // watcher winning a race) drops the item and answers ClientGone.
    boost::asio::awaitable<Resumption> pause(PauseRequest request);

    // OSTREVO_ERR_NOT_FOUND for an unknown or resumed id, OSTREVO_ERR_INVALID_ARGUMENT for unreadable JSON
    // (the item stays paused).
    std::int32_t execute(std::string_view pausedId, const char* requestJson);
    std::int32_t executeResponse(std::string_view pausedId, const char* responseJson);
    std::int32_t abort(std::string_view pausedId);
    // The exchange of that entry lost its client: its item drops out. False when it was not paused.
    bool clientLeft(std::uint64_t entrySeq);

    // Stop: releases every pause, queues the empty list, and answers Stopped to pauses until reopened.
    void stopAll();
    void reopen();

    // The current list (array of paused items, oldest first) and the entries it holds.
    std::string activeList() const;
    std::vector<std::uint64_t> pausedEntries() const;

    // Call after storing a new callback: delivers the current list / announces items not yet announced.
    void activeCallbackRegistered();
    void hitCallbackRegistered();

    struct Item;

private:
    using Items = std::map<std::uint64_t, std::shared_ptr<Item>>;
    // Under the lock: the pause of that id, or end.
    Items::iterator findLocked(std::string_view pausedId);
    // The pause of that id while it is listed; none once resumed.
    std::shared_ptr<Item> find(std::string_view pausedId);
    std::shared_ptr<Item> takeLocked(std::string_view pausedId);
    void forget(const std::string& pausedId);
    void resume(const std::shared_ptr<Item>& item, Resumption resumption);
    std::string listLocked() const;
    void queueListLocked();
    void queueHitLocked(Item& item);

    Deliver deliver_;
    TrafficStore& store_;
    std::atomic<ostrevo_json_callback>& activeCallback_;
    std::atomic<ostrevo_json_callback>& hitCallback_;
    mutable std::mutex mutex_;
    Items items_; // by pause number: oldest first
    bool stopped_ = false;
};

} // namespace ostrevo::core
