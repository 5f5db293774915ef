#include "Navigation/PlaceholderEditors.h"

#include "ApiClient/ImportExport/CapturedRequestImport.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "ApiClient/Views/RepeatRequestView.h"
#include "Breakpoints/PausedResponseMapLocalSheet.h"
#include "Mapping/MapLocalManager.h"
#include "Navigation/EditorRouter.h"
#include "Widgets/PlaceholderPanel.h"

namespace {

const QString notAvailable = QStringLiteral("Not available yet.");

} // namespace

void registerPlaceholderEditors(EditorRouter& router, MapLocalManager& mapLocal) {
    // "Save as Map Local…" of a paused response: the Map Local editor takes this over with the entry and the
    // save action (the mock it builds resumes the paused response).
    setPausedResponseMapLocalSheet([&mapLocal](const TrafficEntry& entry,
                                               std::function<void(const HttpResponse&)>,
                                               QWidget* parent) -> QDialog* {
        const auto existing = mapLocal.matchingMapping(entry);
        return new PlaceholderSheet(QStringLiteral("Map Local"),
                                    QStringLiteral("Rule: %1\nMatch: %2 %3\nStatus: %4\n\n%5")
                                        .arg(existing ? existing->name : QStringLiteral("Untitled"),
                                             entry.request.method.toUpper(), entry.request.url,
                                             QString::number(entry.response ? entry.response->statusCode : 0),
                                             notAvailable),
                                    parent);
    });
    router.registerEditor(EditorKind::requestComposer, [](const TrafficEntry& entry, QWidget* parent) {
        // A tab of its own, built afresh from the capture each time the sheet opens.
        const QString url =
            CapturedRequestImport::capturedRequestURLText(entry.request, entry.scheme, entry.host);
        return new RepeatRequestView(PostmanTabState::fromCapturedRequest(entry.request, url),
                                     PostmanWorkspaceViewModel::shared(), {}, parent);
    });
}
