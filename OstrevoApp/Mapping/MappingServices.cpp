#include "Mapping/MappingServices.h"

#include "Mapping/MapLocalManager.h"
#include "Mapping/MapRemoteRulesManager.h"
#include "Platform/MadeOnce.h"

MappingServices::MappingServices(Uses uses)
    : uses_(uses), mapLocal_(std::make_unique<MapLocalManager>(uses_.settings)) {}

MappingServices::~MappingServices() = default;

MapRemoteRulesManager& MappingServices::mapRemote() {
    return Platform::madeOnce(mapRemote_, [] { return std::make_unique<MapRemoteRulesManager>(); });
}
