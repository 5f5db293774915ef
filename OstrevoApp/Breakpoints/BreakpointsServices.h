#pragma once

#include <memory>

class BreakpointBridge;

// The breakpoints area's long-lived services: the bridge to the core's paused exchanges, made with the area
// (making it reaches no core; the application initialises it). Main thread.
class BreakpointsServices {
public:
    BreakpointsServices();
    ~BreakpointsServices();
    BreakpointsServices(const BreakpointsServices&) = delete;
    BreakpointsServices& operator=(const BreakpointsServices&) = delete;

    BreakpointBridge& bridge() { return *bridge_; }

private:
    std::unique_ptr<BreakpointBridge> bridge_;
};
