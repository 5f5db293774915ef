// Recording as a side channel: I/O threads hand each change of an entry over as one compact record copied
// into a ring of their own (no lock of the store, no JSON, no fresh heap); the recorder's thread takes the
// records in batches, builds one entry version per entry and batch, and stores it.
#pragma once

#include "store/ClientNames.h"
#include "store/Entry.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace ostrevo::core {

class BodySpill;
class RecordRing;
class TrafficStore;

struct RecordViews {
    EntryRecordView record;
    std::vector<std::pair<std::string_view, std::string_view>> requestHeaders;
    std::vector<std::pair<std::string_view, std::string_view>> responseHeaders;
    std::string appName;
    // The record's text from the host through the request's headers: what a version's request part is made of.
    std::string_view requestText;
};

class Recorder {
public:
    // Runs on the recorder's thread after each turn that stored something, with no lock of the recorder
    // held; told whether the recorder goes idle now (an isolated change) rather than gathering the next
    // batch, and whether it comes back. It may answer when to run it again, stored or not: the recorder
    // then wakes for that, and runs it once more as it ends (comesBack false).
    using AfterBatch =
        std::function<std::optional<std::chrono::steady_clock::time_point>(bool idle, bool comesBack)>;

    // spill, when given, decides where bodies go once the entries' memory passes its budget. The store's
    // changes made on the recorder's thread are handed on by afterBatch (onRecorderThread).
    explicit Recorder(TrafficStore& store, BodySpill* spill = nullptr, AfterBatch afterBatch = {});
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Hands over the entry as it stands; first for the entry's first record (stored anew, later ones replace
    // it while it is still stored). Any thread; never waits unless the thread's ring is full.
    void record(const EntryRecord& rec, bool first, const std::shared_ptr<ClientName>& name);
    // The id the next new entry is stored under.
    std::uint64_t nextSeq();
    // Everything handed over before the call is in the store when it returns.
    void flush();
    // The client's name is known (or known to be unknowable): entries waiting for it get it. Any thread; the
    // named versions are built on the recorder's turn (flush stores them), so the caller only hands the name
    // over and wakes the recorder when it is idle.
    void nameFound(ClientName& slot, std::optional<std::string> name);
    // Stores what is left and ends the thread; records handed over afterwards are stored at once.
    void stop();
    // Whether the calling thread is a recorder's own.
    static bool onRecorderThread();

    struct RecordHead;

private:
    RecordRing& ringOfThisThread();
    void run();
    // Takes every record in the rings; false when there was none. Holds consumeMutex_. mayHoldNotice: the
    // recorder's own turn, which comes again within the window, may tell a batch of exchanges under way then.
    bool drainLocked(bool mayHoldNotice);
    bool anyPending() const;
    void wake();
    // A ring is full: the recorder takes the rings now, idle or gathering a batch.
    void hurry();

    // Makes the versions of the batch's newest records into built_.
    void buildAll(const std::vector<RecordHead*>& batch,
                  const std::vector<std::pair<std::uint64_t, std::size_t>>& bySeq,
                  const std::vector<bool>& stale);
    EntryPtr build(const EntryRecordView& rec, BodyBytes& requestBody, BodyBytes& responseBody, bool first);
    // Past the budget, moves the bodies of the oldest entries not yet looked at out of memory, then the text
    // of the oldest finished ones. Holds consumeMutex_.
    void moveBodiesOut();
    void moveTextsOut();
    // An entry the text pass has gone by has a new version: the pass looks at it again.
    void revisit(std::uint64_t seq);

    TrafficStore& store_;
    BodySpill* const spill_;
    const std::uint64_t id_;
    std::vector<std::unique_ptr<RecordRing>> rings_;
    std::atomic<std::size_t> nextRing_{0};

    std::mutex consumeMutex_;
    // Held by consumeMutex_: the record each batch reads in place (with the room its headers and client name
    // are read into), and the bytes of versions built since the heap last grew ahead.
    RecordViews scratch_;
    std::size_t builtBytes_ = 0;
    // Whether the last batch held an exchange not yet ended, and whether its changes wait to be told.
    bool batchUnfinished_ = false;
    // New exchanges under way the last batch held back for the next one (heap copies of their records).
    std::vector<RecordHead*> carried_;
    bool untold_ = false;
    // The batch's versions, made before any is stored: index is the record's place in the batch, named
    // whether the version carries its client's name.
    struct Built {
        EntryPtr version;
        std::size_t index = 0;
        bool named = false;
    };
    std::vector<Built> built_;
    // What versions built while their exchange was under way worked out of their request, in a table by
    // sequence number: the exchange's next version, whose request nearly always reads the same, reuses it.
    struct KnownRequest {
        std::uint64_t seq = 0; // 0: none
        std::uint64_t at = 0;  // the request's time, which its text holds
        std::string text;      // RecordViews::requestText
        RequestPart part;
    };
    std::vector<KnownRequest> known_;
    // The oldest entry whose bodies moveBodiesOut has not looked at, and the oldest whose text moveTextsOut
    // has not; the entries it went by that were unfinished or have changed since.
    std::uint64_t nextToMove_ = 1;
    std::atomic<std::uint64_t> nextToSettle_{1};
    std::mutex revisitMutex_;
    std::vector<std::uint64_t> revisit_;
    // Whether the last batch held an exchange that started in it (not one carried over).
    bool batchStarted_ = false;
    // Held by consumeMutex_ but for names_.found: the clients whose stored entries wait for their name.
    ClientNames names_;
    // The word the recorder's thread sleeps on; each call to wake it changes it.
    std::atomic<std::uint32_t> bell_{0};
    std::atomic<bool> idle_{false};
    std::atomic<bool> hurry_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> stopped_{false};
    const AfterBatch afterBatch_;
    std::thread thread_;
};

} // namespace ostrevo::core
