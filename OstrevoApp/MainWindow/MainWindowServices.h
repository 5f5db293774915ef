#pragma once

#include "Breakpoints/PausedResponseMapLocalSheet.h"
#include "TrafficList/Model/TrafficListModelServices.h"
#include "TrafficList/TrafficListViewServices.h"

#include <functional>
#include <memory>

class CaTrustStore;
class SetupMenuCoordinator;
class TrafficFilesService;
class UpstreamProxyManager;
struct OnboardingServices;
namespace Platform {
class FileDialogs;
}

// What the main window's views work with, handed in by the application: the traffic list's view model and
// view take their parts, the toolbar and the settings pane the rest.
struct MainWindowServices {
    TrafficListModelServices trafficList;
    TrafficListViewServices listView;
    TrafficFilesService& trafficFiles;
    SetupMenuCoordinator& setupMenu;
    // Made with the settings pane (that reads its stored settings).
    std::function<UpstreamProxyManager&()> upstreamProxy;
    // The certificate stores the settings pane's trust reset works on.
    std::shared_ptr<CaTrustStore> caTrust;
    // What the first-run guide works with, assembled each time it is shown.
    std::function<OnboardingServices()> onboarding;
    // Opens the Map Local editor from the editor of a paused response.
    PausedResponseMapLocalSheet pausedResponseMapLocal;
    // The open and save panels and alerts the toolbar and the settings pane show.
    Platform::FileDialogs& fileDialogs;
};
