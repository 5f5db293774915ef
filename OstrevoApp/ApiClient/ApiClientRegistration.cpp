#include "ApiClient/ApiClientRegistration.h"

#include "ApiClient/ImportExport/CapturedRequestImport.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "ApiClient/Views/PostmanApiTabView.h"
#include "ApiClient/Views/RepeatRequestView.h"
#include "Navigation/EditorRouter.h"
#include "Navigation/PanelRegistry.h"

void registerApiClient(EditorRouter& editors, PanelRegistry& panels, PostmanWorkspaceViewModel& workspace,
                       EnvironmentManager& environments) {
    editors.registerEditor(
        EditorKind::requestComposer, [&workspace](const TrafficEntry& entry, QWidget* parent) {
            const QString url =
                CapturedRequestImport::capturedRequestURLText(entry.request, entry.scheme, entry.host);
            return new RepeatRequestView(PostmanTabState::fromCapturedRequest(entry.request, url), workspace,
                                         {}, parent);
        });
    panels.registerPanel(TrafficRailSection::postman, [&workspace, &environments](QWidget* parent) {
        return new PostmanApiTabView(&workspace, &environments, {}, parent);
    });
}
