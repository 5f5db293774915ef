#include "Mapping/Views/MappingEditors.h"

#include "Mapping/MapRemoteRulesManager.h"
#include "Mapping/Views/MapRemoteEditView.h"
#include "Mapping/Views/MapToLocalView.h"
#include "Navigation/EditorRouter.h"

void registerMappingEditors(EditorRouter& router, MapLocalManager& mapLocal, const EntryReader& reader,
                            std::function<MapRemoteRulesManager&()> mapRemote,
                            Platform::FileDialogs& dialogs) {
    router.registerEditor(EditorKind::mapLocal,
                          [&mapLocal, &reader, &dialogs](const TrafficEntry& entry, QWidget* parent) {
                              return MapToLocalView::forCapturedExchange(
                                  entry, MapToLocalView::Services{mapLocal, &reader, dialogs}, parent);
                          });
    router.registerEditor(EditorKind::mapRemote, [mapRemote](const TrafficEntry& entry, QWidget* parent) {
        // The store is created, and its file read, only when a rule is first made this way.
        return new MapRemoteEditView(std::nullopt, entry.host, {}, mapRemote(), parent);
    });
}
