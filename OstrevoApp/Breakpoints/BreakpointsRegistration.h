#pragma once

class BreakpointBridge;
class PanelRegistry;

// The Breakpoints rail panel.
void registerBreakpoints(PanelRegistry& panels, BreakpointBridge& breakpoints);
