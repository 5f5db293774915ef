#pragma once

// A poll scheduler the test steps by hand, and snapshot JSON built from short frame descriptions.

#include "ManualScheduler.h"

#include <QPointer>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Frame polls step by hand; their background reads run at once, on the calling thread.
class StepPollScheduler : public ManualScheduler {
public:
    StepPollScheduler() { backgroundRunsAtOnce = true; }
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
