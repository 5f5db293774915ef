// Captured entries, ordered by request timestamp, as immutable versions behind shared pointers.
#pragma once

#include "store/Entry.h"
#include "store/Filter.h"
#include "store/SnapshotBuffer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrevo::core {

class TrafficStore {
public:
    // Called after every change of the stored list (outside the lock).
    explicit TrafficStore(std::function<void()> onChange);

    std::uint64_t nextSeq() { return ++lastSeq_; }

    // nameDue: the client's name is still being looked up, and a version with it will follow. announce: the
    // change is told at once; else the caller tells it later with announce().
    void insert(EntryPtr entry, bool nameDue = false, bool announce = true);
    // Replaces the stored version; false when the entry is gone (cleared). An entry aborted at a breakpoint
    // is final: later versions without the mark are ignored.
    bool update(EntryPtr entry, bool nameDue = false, bool announce = true);
    // The client's name of these entries will not come after all: one that is over and among the changes not
    // yet taken no longer waits for it (onlyUnfinishedChanged).
    void nameSettled(const std::vector<std::uint64_t>& seqs, bool announce = true);
    // Tells the changes made without announcing them.
    void announce() {
        if (onChange_)
            onChange_();
    }
    // Puts with in the place of stored, when that is still the stored version of its entry; with has the same
    // text, so nothing is reported as changed. False when another version came meanwhile.
    bool replaceUnchanged(const EntryPtr& stored, EntryPtr with);
    EntryPtr find(std::uint64_t seq) const;
    // The highest sequence stored; 0 when none is.
    std::uint64_t lastStoredSeq() const;
    EntryPtr find(std::string_view id) const;
    using Key = std::pair<std::uint64_t, std::uint64_t>; // request timestamp, sequence
    using Entries = std::vector<EntryPtr>;

    // Empties the store but for the entries in keep (by sequence) and hands back what it dropped, so the
    // caller decides where the memory is released.
    Entries clear(const std::vector<std::uint64_t>& keep = {});
    std::size_t size() const;

    std::vector<EntryPtr> ordered() const;
    // "[" + cached entry JSON joined by "," + "]", after prefixBytes zero bytes reserved for the caller, with
    // room for suffixBytes more appended without moving the text.
    std::string buildSnapshot(const FilterState& filter, std::size_t prefixBytes, std::size_t suffixBytes = 0) const;

    // What changed since the last call: the current versions of the entries stored or replaced since, in key
    // order; the sequences of those of them no longer stored; whether a clear came between (the entries it
    // kept then come as changed). overflow: more changes than are worth naming one by one; the whole list
    // says it better. One caller at a time (the notifier).
    struct Changes {
        bool cleared = false;
        bool overflow = false;
        Entries changed;
        std::vector<std::uint64_t> gone;
    };
    Changes takeChanges();
    // Whether every change logged since the last takeChanges() is of an exchange still under way (its
    // response or its client's name yet to come): a push of those alone would be followed by another as soon
    // as each ends.
    bool onlyUnfinishedChanged() const;
    // The same text written into the caller's reusable buffer; empty when memory runs out. With a filter
    // that keeps every entry, the text the buffer holds from its last build is kept up to the first entry
    // changed since (one buffer at a time: another buffer's build starts that one afresh).
    std::string_view buildSnapshot(const FilterState& filter, SnapshotBuffer& buffer) const;
    // The same text written once into a malloc'd block (nullptr when allocation fails); *size = total bytes.
    char* buildSnapshotMalloc(const FilterState& filter, std::size_t prefixBytes, std::size_t* size) const;
    // The same entries in the rows form (ostrevo_core.h), one record each: its number, its version's key, the
    // size of its snapshot JSON and that JSON, none for a key in heldKeys (sorted). No separators to scan for:
    // a reader jumps from record to record and reads only the entries it does not hold.
    char* buildRowsMalloc(const FilterState& filter, const std::vector<std::uint64_t>& heldKeys,
                          std::size_t prefixBytes, std::size_t* size) const;

private:
    std::vector<EntryPtr> kept(const FilterState& filter, std::size_t* jsonBytes) const;
    // Every entry into buffer, rewriting only what follows the first entry changed since its last build.
    std::string_view buildTail(SnapshotBuffer& buffer) const;
    // Position of the stored version of seq in entries_, or entries_.end().
    Entries::iterator locate(std::uint64_t seq);
    Entries::const_iterator locate(std::uint64_t seq) const;
    void insertLocked(EntryPtr entry, bool nameDue = false);
    void changedAt(Entries::const_iterator at) const;
    void noteChanged(const EntryVersion& entry, bool nameDue);

    std::function<void()> onChange_;
    std::atomic<std::uint64_t> lastSeq_{0};
    mutable std::shared_mutex mutex_;
    // Ordered by Key. Entries arrive in sequence order, so inserting is nearly always an append.
    Entries entries_;
    // Request timestamp by sequence, from firstSeq_ on; kAbsent where nothing is stored.
    std::vector<std::uint64_t> timestampBySeq_;
    std::uint64_t firstSeq_ = 0;
    // The buffer whose text the next build may keep, and the first position changed since its last build.
    mutable const SnapshotBuffer* tailOwner_ = nullptr;
    mutable std::size_t changedFrom_ = 0;
    // Sequences stored or replaced since the last takeChanges(), repeats included, and whether a clear came.
    std::vector<std::uint64_t> changedSeqs_;
    bool cleared_ = false;
    bool overflow_ = false;
    // Whether an exchange that is over (and named, when its name is looked up) is among those changes.
    bool finishedChanged_ = false;
};

} // namespace ostrevo::core
