// The idle upstream connections one I/O thread keeps for the pool, owned here and ended here: by one timer
// per thread, which sleeps until the earliest idle end and is re-armed only when a connection's end is
// earlier than the one it waits for, and by a watch on each connection for its origin closing it
// (IdleWatches). Shelving a connection and taking it back arm, cancel and allocate nothing. The context is
// run by one thread, and everything here is touched on that thread only, but for what the owner's lock
// guards.
#pragma once

#include "base/EarliestEndTimer.h"
#include "base/IntrusiveList.h"
#include "upstream/IdleWatches.h"
#include "upstream/Upstream.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution_context.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace ostrevo::core {

class IdleUpstreams : public boost::asio::execution_context::service {
public:
    static boost::asio::execution_context::id id;
    using clock = std::chrono::steady_clock;

    // One connection on this thread's shelf. Records are kept for the next shelving, never freed before
    // the thread's context is, so a watch or a message from another thread may name one that has moved on
    // (its shelving number tells).
    struct Record : IntrusiveList::Link {
        std::unique_ptr<Upstream> up;
        IdleWatches::Watch* watch = nullptr; // while up is shelved
        clock::time_point end{};
        std::uint64_t shelving = 0;
        IdleUpstreams* thread = nullptr;
        // Ends its listing in its owner's index (the pool's, across threads); called here, the owner's
        // lock not held.
        void (*forget)(void* owner, Record& record) = nullptr;
        void* owner = nullptr;
        bool listed = false; // guarded by the owner's lock
    };

    explicit IdleUpstreams(boost::asio::execution_context& context);
    ~IdleUpstreams() override;

    // The list of up's thread; found once per connection.
    static IdleUpstreams& of(Upstream& up);

    // Holds owner for as long as this list lives: its records may outlive the owner's other holders.
    bool holds(const void* owner) const;
    void hold(std::shared_ptr<void> owner);
    // Keeps up until end, watched for its origin closing it. The owner is held here.
    Record& keep(std::unique_ptr<Upstream> up, clock::time_point end, void* owner,
                 void (*forget)(void*, Record&));
    // Hands a record's connection back, its watch ended; the record goes back to the spare ones.
    std::unique_ptr<Upstream> release(Record& record);
    // Closes the connection of a record no longer listed, if it still holds that shelving.
    void drop(Record& record, std::uint64_t shelving);
    // Where a message to this thread goes: set at the first keep, before any record is listed.
    const boost::asio::any_io_executor& executor() const;

private:
    void shutdown() override;
    void wake(clock::time_point end);
    clock::time_point look();
    // The origin closed it, sent something, or the idle end passed.
    void retire(Record& record);
    static void originSpoke(void* self, void* record, std::uint64_t shelving);
    void stopWatch(Record& record) noexcept;

    IdleWatches watches_;
    IntrusiveList shelved_; // in shelving order
    std::vector<std::unique_ptr<Record>> records_;
    std::vector<Record*> spare_;
    std::vector<std::shared_ptr<void>> owners_;
    std::uint64_t shelvings_ = 0;
    std::optional<boost::asio::any_io_executor> executor_;
    EarliestEndTimer timer_{[](void* self) { return static_cast<IdleUpstreams*>(self)->look(); }, this};
};

} // namespace ostrevo::core
