#pragma once

#include "TrafficFiles/RuleSetStores.h"

#include <functional>
#include <memory>

class FilterManager;
class HarSessionLibrary;
class NavigationManager;
class ProxyManager;
class RequestExecutor;
class RulePackService;
class TrafficFilesService;

namespace Platform {
class FileDialogs;
class Scheduler;
class Workspace;
} // namespace Platform

// The traffic files area's long-lived services: the reading and writing of traffic files, the saved
// sessions (they read their index) and the rule packs, each made on first use; with the shared services its
// panel, sheet and menu item work with. Main thread.
class TrafficFilesServices {
public:
    struct Uses {
        ProxyManager& proxy;
        Platform::Scheduler& scheduler;
        NavigationManager& navigation;
        Platform::FileDialogs& dialogs;
        // Other programs, for the rule pack share sheet.
        Platform::Workspace& workspace;
        // Opening a session shows its group alone.
        FilterManager& filters;
        // Replays captured requests; made when first asked for (it reaches the core).
        std::function<RequestExecutor&()> requestExecutor;
        // The rule stores a rule pack reads and replaces; asked for when the rule packs are made.
        std::function<RuleSetStores()> ruleStores;
    };

    explicit TrafficFilesServices(Uses uses);
    ~TrafficFilesServices();
    TrafficFilesServices(const TrafficFilesServices&) = delete;
    TrafficFilesServices& operator=(const TrafficFilesServices&) = delete;

    const Uses& uses() const { return uses_; }
    TrafficFilesService& files();
    HarSessionLibrary& sessions();
    RulePackService& rulePacks();

private:
    Uses uses_;
    std::unique_ptr<TrafficFilesService> files_;
    std::unique_ptr<HarSessionLibrary> sessions_;
    std::unique_ptr<RulePackService> rulePacks_;
};
