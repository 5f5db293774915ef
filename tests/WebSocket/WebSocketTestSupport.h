#pragma once

// A poll scheduler the test steps by hand, and snapshot JSON built from short frame descriptions.

#include "WebSocket/FramePollScheduler.h"

#include <QPointer>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class StepPollScheduler : public FramePollScheduler {
public:
    struct Timer {
        int delayMs;
        QPointer<const QObject> context;
        std::function<void()> fn;
    };

    void after(int delayMs, const QObject* context, std::function<void()> fn) override {
        delays.push_back(delayMs);
        timers.push_back({delayMs, context, std::move(fn)});
    }
    // Background work runs at once, on the calling thread.
    void background(const QObject* context, std::function<void()> work, std::function<void()> done) override {
        QPointer<const QObject> target(context);
        work();
        if (target)
            done();
    }
    // Fires the oldest timer; false when none is waiting.
    bool fire() {
        if (timers.empty())
            return false;
        Timer t = std::move(timers.front());
        timers.pop_front();
        if (t.context)
            t.fn();
        return true;
    }

    std::vector<int> delays;
    std::deque<Timer> timers;
};

struct FrameSpec {
    long long index;
    bool fromClient;
    std::string opcode = "text";
    std::string payload = "";
    long long bytes = -1; // -1: the payload's length
    bool truncated = false;
    bool fin = true;
    unsigned long long timestampMs = 1700000000123ULL;
};

std::string frameJson(const FrameSpec& f);
std::string snapshotJson(const std::vector<FrameSpec>& frames, unsigned long long connectedAt = 1000,
                         std::optional<unsigned long long> closedAt = std::nullopt, long long frameCount = -1,
                         const std::string& entryId = "e1");
