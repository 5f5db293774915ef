#include "ApiClient/ApiClientRegistration.h"

#include "ApiClient/ApiClientServices.h"
#include "ApiClient/Execution/ScriptConfirmationDialog.h"
#include "ApiClient/ImportExport/CapturedRequestImport.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "ApiClient/Views/PostmanApiTabView.h"
#include "ApiClient/Views/RepeatRequestView.h"
#include "Navigation/EditorRouter.h"
#include "Navigation/PanelRegistry.h"

#include <memory>

void registerApiClient(EditorRouter& editors, PanelRegistry& panels, PostmanWorkspaceViewModel& workspace,
                       EnvironmentManager& environments, PostmanRequestWorkspace::Services services,
                       Platform::FileDialogs& dialogs) {
    // The factories own the dialog that their tabs ask through.
    std::shared_ptr<ScriptConfirmation> dialog;
    if (!services.confirmation) {
        dialog = std::make_shared<ScriptConfirmationDialog>();
        services.confirmation = dialog.get();
    }
    editors.registerEditor(EditorKind::requestComposer, [&workspace, services,
                                                         dialog](const TrafficEntry& entry, QWidget* parent) {
        const QString url =
            CapturedRequestImport::capturedRequestURLText(entry.request, entry.scheme, entry.host);
        return new RepeatRequestView(PostmanTabState::fromCapturedRequest(entry.request, url), workspace,
                                     services, parent);
    });
    panels.registerPanel(
        {TrafficRailSection::postman, QStringLiteral("API Client"), QStringLiteral("paperplane.fill"), 30,
         [&workspace, &environments, services, dialog, &dialogs](QWidget* parent) {
             return new PostmanApiTabView(workspace, environments, services, dialogs, parent);
         }});
}

void registerApiClient(PanelRegistry& panels, ApiClientServices& services) {
    const ApiClientServices::Uses& uses = services.uses();
    registerApiClient(uses.editors, panels, services.workspace(), services.environments(),
                      services.requests(), uses.dialogs);
}
