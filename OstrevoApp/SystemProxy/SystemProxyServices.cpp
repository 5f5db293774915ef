#include "SystemProxy/SystemProxyServices.h"

#include "Platform/MadeOnce.h"
#include "SystemProxy/HelperToolManager.h"
#include "SystemProxy/SystemProxyManager.h"
#include "SystemProxy/SystemProxyService.h"

SystemProxyServices::SystemProxyServices(Uses uses) : uses_(std::move(uses)) {}

SystemProxyServices::~SystemProxyServices() = default;

HelperToolManager& SystemProxyServices::helperTool() {
    if (!uses_.helperTool) {
        uses_.helperTool = std::make_shared<HelperToolManager>(uses_.settings);
    }
    return *uses_.helperTool;
}

SystemProxyManager& SystemProxyServices::manager() {
    return Platform::madeOnce(manager_, [this] {
        return std::make_unique<SystemProxyManager>(uses_.proxy, helperTool(), uses_.desktop, uses_.scheduler,
                                                    uses_.settings);
    });
}
