#include "Sidebar/SidebarServices.h"

#include "Platform/MadeOnce.h"
#include "Sidebar/FilterManager.h"
#include "Sidebar/PinManager.h"

SidebarServices::SidebarServices(Platform::UserDefaults& settings)
    : settings_(settings), filters_(std::make_unique<FilterManager>()) {}

SidebarServices::~SidebarServices() = default;

PinManager& SidebarServices::pins() {
    return Platform::madeOnce(pins_, [this] { return std::make_unique<PinManager>(settings_); });
}
