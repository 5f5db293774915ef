#pragma once

class NavigationManager;

// What the traffic list area registers with: the navigation its search menu items toggle. The list's view
// model is made by the main window, with the services it is handed there. Main thread.
class TrafficListServices {
public:
    explicit TrafficListServices(NavigationManager& navigation) : navigation_(navigation) {}

    NavigationManager& navigation() const { return navigation_; }

private:
    NavigationManager& navigation_;
};
