#pragma once

#include "Inspector/InspectorBodyViews.h"

#include <functional>

class EnvironmentManager;
class PanelRegistry;
class PostmanWorkspaceViewModel;
class QString;
class SidebarAlerts;
class WebSocketSessionManager;
struct HttpRequest;

// What the traffic list view works with beyond its view model: the areas' panels, and what its sidebar and
// inspector hand on.
struct TrafficListViewServices {
    PanelRegistry& panels;
    SidebarAlerts& alerts;
    WebSocketSessionManager& webSockets;
    // The API client's workspace and environments are made on first use, so they are reached through
    // providers.
    std::function<PostmanWorkspaceViewModel&()> workspace;
    std::function<EnvironmentManager&()> environments;
    std::function<void(const HttpRequest& request, const QString& host, const QString& scheme)>
        openInApiClient;
    // What the inspectors' Body tabs are built from.
    InspectorBodyViews bodyViews;
};
