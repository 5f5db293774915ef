#include "store/ClientNames.h"

#include "store/Entry.h"
#include "store/Recorder.h"
#include "store/TrafficStore.h"

#include <utility>

namespace ostrevo::core {

void ClientName::named(std::optional<std::string> found) {
    if (const auto keeps = owner_.lock(); keeps && recorder_) {
        recorder_->nameFound(*this, std::move(found));
        return;
    }
    // The recorder is gone: entries of this client are not patched any more.
    std::lock_guard lock(mutex);
    name = std::move(found);
    done = true;
    waiting.clear();
}

ClientNames::ClientNames(TrafficStore& store, std::function<void(std::uint64_t)> renamed)
    : store_(store), renamed_(std::move(renamed)) {}

bool ClientNames::found(ClientName& slot, std::optional<std::string> name) {
    {
        std::lock_guard lock(slot.mutex);
        slot.name = std::move(name);
        slot.done = true;
        if (slot.waiting.empty())
            return false;
    }
    // The named versions are built on the recorder's turn, not here: the names thread's heap would grow for
    // entries it never frees, and the push they end is then handed on from that turn without a third thread.
    found_.store(true);
    return true;
}

bool ClientNames::nameWaitingEntries(bool tell) {
    if (!found_.exchange(false))
        return false;
    bool changed = false;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < awaiting_.size(); ++i) {
        ClientName& slot = *awaiting_[i];
        std::vector<std::uint64_t> seqs;
        std::optional<std::string> name;
        {
            std::lock_guard lock(slot.mutex);
            if (!slot.done) {
                if (kept != i)
                    awaiting_[kept] = std::move(awaiting_[i]);
                ++kept;
                continue;
            }
            seqs.swap(slot.waiting);
            name = slot.name;
        }
        if (seqs.empty())
            continue;
        changed = true;
        if (name)
            patch(seqs, *name, tell);
        else
            store_.nameSettled(seqs, tell); // a push held for it need not wait any longer
    }
    awaiting_.resize(kept);
    return changed;
}

void ClientNames::patch(const std::vector<std::uint64_t>& seqs, const std::string& name, bool tell) {
    for (auto seq : seqs)
        if (auto v = store_.find(seq)) {
            store_.update(withAppName(*v, name), false, tell);
            renamed_(seq);
        }
}

} // namespace ostrevo::core
