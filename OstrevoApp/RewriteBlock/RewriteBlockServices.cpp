#include "RewriteBlock/RewriteBlockServices.h"

#include "Platform/AppSupport.h"
#include "Platform/MadeOnce.h"
#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/RewriteRulesManager.h"

RewriteBlockServices::RewriteBlockServices(EditorRouter& editors) : editors_(editors) {}

RewriteBlockServices::~RewriteBlockServices() = default;

RewriteRulesManager& RewriteBlockServices::rewrite() {
    return Platform::madeOnce(rewrite_, [] {
        return std::make_unique<RewriteRulesManager>(
            Platform::applicationSupportFile(QLatin1String(RewriteRulesManager::fileName)));
    });
}

BlockListManager& RewriteBlockServices::block() {
    return Platform::madeOnce(block_, [] {
        return std::make_unique<BlockListManager>(
            Platform::applicationSupportFile(QLatin1String(BlockListManager::fileName)));
    });
}
