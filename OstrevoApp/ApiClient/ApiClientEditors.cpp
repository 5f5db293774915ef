#include "ApiClient/ApiClientEditors.h"

#include "ApiClient/ImportExport/CapturedRequestImport.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "ApiClient/Views/RepeatRequestView.h"
#include "Navigation/EditorRouter.h"

void registerApiClientEditors(EditorRouter& router, PostmanWorkspaceViewModel& workspace) {
    router.registerEditor(
        EditorKind::requestComposer, [&workspace](const TrafficEntry& entry, QWidget* parent) {
            const QString url =
                CapturedRequestImport::capturedRequestURLText(entry.request, entry.scheme, entry.host);
            return new RepeatRequestView(PostmanTabState::fromCapturedRequest(entry.request, url), workspace,
                                         {}, parent);
        });
}
