// What one HTTP exchange reads of its listener's services (and the entry it records): made once per
// listener, as the exchange's narrow face of them.
#pragma once

#include "pipeline/ExchangeTarget.h"

#include <functional>

namespace ostrevo::core {

class LoopbackRefusals;
class Recorder;
class UpstreamConnector;
class UpstreamPool;
class UpstreamSource;
namespace rules {
class RuleSnapshot;
}
namespace ws {
class FrameStore;
}
namespace pipeline {
class Pipeline;
}

struct ExchangeServices {
    const rules::RuleSnapshot& rules;
    const pipeline::Pipeline& pipeline;
    const UpstreamSource& upstream;
    UpstreamConnector& connector;
    UpstreamPool& pool;
    ws::FrameStore& frames;
    Recorder& recorder;
    LoopbackRefusals& refusals;
    // A target that is this listener: forwarding there would loop.
    std::function<bool(const pipeline::ExchangeTarget&)> isSelf;
};

} // namespace ostrevo::core
