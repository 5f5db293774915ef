#include "Breakpoints/BreakpointsRegistration.h"

#include "Breakpoints/Views/BreakpointsMainPanelView.h"
#include "Navigation/PanelRegistry.h"

void registerBreakpoints(PanelRegistry& panels, BreakpointBridge& breakpoints) {
    panels.registerPanel(
        {TrafficRailSection::breakpoints, QStringLiteral("Breakpoints"), QStringLiteral("stop.circle"), 80,
         [&breakpoints](QWidget* parent) { return new BreakpointsMainPanelView(breakpoints, parent); }});
}
