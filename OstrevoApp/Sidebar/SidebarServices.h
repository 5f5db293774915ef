#pragma once

#include <memory>

class FilterManager;
class PatternSelection;
class PinManager;

namespace Platform {
class UserDefaults;
}

// The traffic sidebar's long-lived services: the app group filter and the pattern selection the traffic list
// narrows by, made with the area, and the pinned patterns, made on first use (that reads them and restores
// them in the core). Main thread.
class SidebarServices {
public:
    explicit SidebarServices(Platform::UserDefaults& settings);
    ~SidebarServices();
    SidebarServices(const SidebarServices&) = delete;
    SidebarServices& operator=(const SidebarServices&) = delete;

    PinManager& pins();
    FilterManager& filters() { return *filters_; }
    PatternSelection& selection() { return *selection_; }

    // The traffic list narrowed by nothing: every entry, no pinned pattern or group, no app.
    void showAllTraffic();

private:
    Platform::UserDefaults& settings_;
    std::unique_ptr<FilterManager> filters_;
    std::unique_ptr<PatternSelection> selection_;
    std::unique_ptr<PinManager> pins_;
};
