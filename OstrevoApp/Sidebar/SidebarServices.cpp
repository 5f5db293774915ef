#include "Sidebar/SidebarServices.h"

#include "Platform/MadeOnce.h"
#include "Sidebar/FilterManager.h"
#include "Sidebar/PatternSelection.h"
#include "Sidebar/PinManager.h"

SidebarServices::SidebarServices(Platform::UserDefaults& settings)
    : settings_(settings), filters_(std::make_unique<FilterManager>()),
      selection_(std::make_unique<PatternSelection>()) {}

SidebarServices::~SidebarServices() = default;

PinManager& SidebarServices::pins() {
    return Platform::madeOnce(pins_, [this] { return std::make_unique<PinManager>(settings_); });
}

void SidebarServices::showAllTraffic() {
    selection_->setShowAllEntries(true);
    selection_->setSelectedPattern(std::nullopt);
    selection_->setSelectedPinnedGroup(std::nullopt);
    filters_->setAppGroupFilter(std::nullopt);
}
