#include "TrafficFiles/TrafficFilesServices.h"

#include "Platform/AppSupport.h"
#include "Platform/MadeOnce.h"
#include "TrafficFiles/HarSessionLibrary.h"
#include "TrafficFiles/RulePackService.h"
#include "TrafficFiles/TrafficFilesService.h"

TrafficFilesServices::TrafficFilesServices(Uses uses) : uses_(std::move(uses)) {}

TrafficFilesServices::~TrafficFilesServices() = default;

TrafficFilesService& TrafficFilesServices::files() {
    return Platform::madeOnce(files_, [this] {
        return std::make_unique<TrafficFilesService>(uses_.proxy, uses_.requestExecutor(), uses_.scheduler);
    });
}

HarSessionLibrary& TrafficFilesServices::sessions() {
    return Platform::madeOnce(sessions_, [this] {
        return std::make_unique<HarSessionLibrary>(Platform::applicationSupportDirectory(),
                                                   HarSessionLibrary::Services{uses_.proxy, uses_.filters,
                                                                               uses_.navigation, files(),
                                                                               uses_.scheduler});
    });
}

RulePackService& TrafficFilesServices::rulePacks() {
    return Platform::madeOnce(rulePacks_, [this] {
        return std::make_unique<RulePackService>(uses_.ruleStores(), uses_.navigation, uses_.dialogs);
    });
}
