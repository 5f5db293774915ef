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
    router.registerEditor(EditorKind::mapLocal, [&mapLocal](const TrafficEntry& entry, QWidget* parent) {
        const auto existing = mapLocal.matchingMapping(entry);
        const QString detail = QStringLiteral("Rule: %1\nMatch: %2 %3\n\n%4")
                                   .arg(existing ? existing->name : QStringLiteral("Untitled"),
                                        (existing ? existing->method : entry.request.method).toUpper(),
                                        existing ? existing->url : entry.request.url, notAvailable);
        return new PlaceholderSheet(QStringLiteral("Map Local"), detail, parent);
    });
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
    router.registerEditor(EditorKind::mapRemote, [](const TrafficEntry& entry, QWidget* parent) {
        return new PlaceholderSheet(QStringLiteral("Map Remote rule"),
                                    QStringLiteral("Source pattern: %1\n\n%2").arg(entry.host, notAvailable),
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
