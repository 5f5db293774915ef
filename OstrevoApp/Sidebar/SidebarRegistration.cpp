#include "Sidebar/SidebarRegistration.h"

#include "Navigation/NavigationManager.h"
#include "Navigation/PanelRegistry.h"
#include "Sidebar/FilterManager.h"
#include "Sidebar/PatternSelection.h"
#include "Sidebar/SidebarServices.h"

void registerSidebar(PanelRegistry& panels, SidebarServices& services, NavigationManager& navigation) {
    PatternSelection& selection = services.selection();
    FilterManager& filters = services.filters();
    // The whole pinned list; a group chosen in it and the app filter stay.
    const auto pinnedChosen = [&navigation, &selection] {
        navigation.setTrafficSectionPaneCollapsed(false);
        selection.setSelectedPattern(std::nullopt);
        selection.setShowAllEntries(false);
        navigation.setTrafficRailSection(TrafficRailSection::pinned);
    };
    const auto allChosen = [&navigation, &selection, &filters] {
        navigation.setTrafficSectionPaneCollapsed(false);
        selection.setShowAllEntries(true);
        selection.setSelectedPattern(std::nullopt);
        filters.setAppGroupFilter(std::nullopt);
    };
    panels.registerPanel({TrafficRailSection::pinned,
                          QStringLiteral("Pinned"),
                          QStringLiteral("pin.fill"),
                          10,
                          {},
                          pinnedChosen});
    panels.registerPanel(
        {TrafficRailSection::all, QStringLiteral("All"), QStringLiteral("list.bullet"), 20, {}, allChosen});
}
