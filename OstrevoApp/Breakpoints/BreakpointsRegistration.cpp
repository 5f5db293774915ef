#include "Breakpoints/BreakpointsRegistration.h"

#include "Breakpoints/BreakpointsServices.h"
#include "Breakpoints/Views/BreakpointsMainPanelView.h"
#include "Navigation/PanelRegistry.h"

void registerBreakpoints(PanelRegistry& panels, BreakpointsServices& services) {
    BreakpointBridge& breakpoints = services.bridge();
    panels.registerPanel(
        {TrafficRailSection::breakpoints, QStringLiteral("Breakpoints"), QStringLiteral("stop.circle"), 80,
         [&breakpoints](QWidget* parent) { return new BreakpointsMainPanelView(breakpoints, parent); }});
}
