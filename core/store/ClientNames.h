// A client's process name is looked up once per connection while its exchanges are already recorded: the
// entries stored before it was known wait for it, and get it on the recorder's turn once it comes.
#pragma once

#include "base/NameSink.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostrevo::core {

class Recorder;
class TrafficStore;

// The client's process name, found once per connection; entries stored before it was known wait for it.
struct ClientName final : NameSink {
    std::mutex mutex;
    std::optional<std::string> name;
    bool done = false;
    std::vector<std::uint64_t> waiting;
    bool remote = false; // another device: never named after a program of this computer

    // The name, once found, goes to recorder while owner (what keeps the recorder) is alive.
    void tellTo(Recorder& recorder, std::weak_ptr<const void> owner) {
        recorder_ = &recorder;
        owner_ = std::move(owner);
    }
    void named(std::optional<std::string> found) override;

private:
    Recorder* recorder_ = nullptr;
    std::weak_ptr<const void> owner_;
};

// The clients whose stored entries wait for their name. Apart from found and anyFound, used on the recorder's
// turn only (under the recorder's consumeMutex_).
class ClientNames {
public:
    // renamed: told of each stored entry that gets a named version, whose text is then in memory again.
    ClientNames(TrafficStore& store, std::function<void(std::uint64_t seq)> renamed);

    // The name is known (or known to be unknowable). Any thread; true when stored entries wait for it: the
    // caller then has the recorder take its turn.
    bool found(ClientName& slot, std::optional<std::string> name);
    // A name came since the last look.
    bool anyFound() const { return found_.load(); }
    // The entry seq was just stored from a record of the slot's client, under the slot's lock: a first
    // version waits for a name still looked up; once the name is in, the version has it and waits no longer
    // (patched again, it would carry the name twice).
    void stored(const std::shared_ptr<ClientName>& slot, std::uint64_t seq, bool first) {
        if (!slot->done) {
            if (first) {
                if (slot->waiting.empty())
                    awaiting_.push_back(slot);
                slot->waiting.push_back(seq);
            }
        } else if (!slot->waiting.empty()) {
            std::erase(slot->waiting, seq);
        }
    }
    // The entries of the clients whose name came since the last look get it, or no longer wait for it;
    // false when none did.
    bool nameWaitingEntries(bool tell);

private:
    void patch(const std::vector<std::uint64_t>& seqs, const std::string& name, bool tell);

    TrafficStore& store_;
    const std::function<void(std::uint64_t)> renamed_;
    std::vector<std::shared_ptr<ClientName>> awaiting_;
    // One of the clients awaited has its name (or knows it has none) since the last look.
    std::atomic<bool> found_{false};
};

} // namespace ostrevo::core
