#pragma once

// The core's reads of the whole traffic list wait until release(), holding the queue they run on: a
// stand-in for a slow read or decode. Whatever is handed to the feed meanwhile waits behind it.

#include "FakeCore.h"
#include "TestSupport.h"

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>

class HeldTrafficRead {
public:
    // Each read answers with list once released.
    explicit HeldTrafficRead(std::string list = "[]") {
        auto state = state_;
        FakeCore::instance().setHandler("ostrevo_get_filtered_traffic",
                                        [state, list = std::move(list)](const FakeCore::Args&) {
                                            state->reading = true;
                                            state->released.wait();
                                            return std::optional<std::string>(list);
                                        });
    }
    ~HeldTrafficRead() { release(); }
    HeldTrafficRead(const HeldTrafficRead&) = delete;
    HeldTrafficRead& operator=(const HeldTrafficRead&) = delete;

    // True once a read is waiting.
    bool waitUntilHeld() const {
        return waitUntil([state = state_] { return state->reading.load(); });
    }
    void release() {
        if (!state_->done.exchange(true)) {
            state_->release.set_value();
        }
    }

private:
    struct State {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> reading{false};
        std::atomic<bool> done{false};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};
