#include "Breakpoints/BreakpointsServices.h"

#include "Breakpoints/BreakpointBridge.h"

BreakpointsServices::BreakpointsServices() : bridge_(std::make_unique<BreakpointBridge>()) {}

BreakpointsServices::~BreakpointsServices() = default;
