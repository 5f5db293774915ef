#pragma once

#include "ApiClient/Execution/PostmanRequestWorkspace.h"

class ApiClientServices;
class EditorRouter;
class EnvironmentManager;
class PanelRegistry;
class PostmanWorkspaceViewModel;
namespace Platform {
class FileDialogs;
}

// The API client's rail panel and its editor of a captured request ("Edit and Repeat"): a request tab of
// its own, built afresh from the capture each time it opens. Both send through services; without a
// confirmation there, an imported script's first run is confirmed in a message box. The rail panel's open
// and save panels and its alerts go through dialogs.
void registerApiClient(EditorRouter& editors, PanelRegistry& panels, PostmanWorkspaceViewModel& workspace,
                       EnvironmentManager& environments, PostmanRequestWorkspace::Services services,
                       Platform::FileDialogs& dialogs);

// The same, with the area's services: its workspace, environments, request services and dialogs.
void registerApiClient(PanelRegistry& panels, ApiClientServices& services);
