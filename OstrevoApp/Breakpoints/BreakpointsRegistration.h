#pragma once

class BreakpointsServices;
class PanelRegistry;

// The Breakpoints rail panel.
void registerBreakpoints(PanelRegistry& panels, BreakpointsServices& services);
