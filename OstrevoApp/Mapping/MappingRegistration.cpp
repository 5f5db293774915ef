#include "Mapping/MappingRegistration.h"

#include "Mapping/MapLocalManager.h"
#include "Mapping/MapRemoteRulesManager.h"
#include "Mapping/MappingServices.h"
#include "Mapping/Views/MapRemoteView.h"
#include "Mapping/Views/MappingEditors.h"
#include "Mapping/Views/MocksMainPanelView.h"
#include "Navigation/NavigationManager.h"
#include "Navigation/PanelRegistry.h"

#include <QMenu>

void registerMapping(PanelRegistry& panels, MappingServices& services) {
    const MappingServices::Uses& uses = services.uses();
    MapLocalManager& mapLocal = services.mapLocal();
    NavigationManager& navigation = uses.navigation;
    const std::function<MapRemoteRulesManager&()> mapRemote = [&services]() -> MapRemoteRulesManager& {
        return services.mapRemote();
    };
    registerMappingEditors(uses.editors, mapLocal, uses.reader, mapRemote, uses.dialogs);
    panels.registerPanel({TrafficRailSection::mocks, QStringLiteral("Mocks"), QStringLiteral("shippingbox"),
                          50, [&mapLocal, &dialogs = uses.dialogs](QWidget* parent) {
                              return new MocksMainPanelView(mapLocal, dialogs, parent);
                          }});

    PanelRegistry::Sheet sheet;
    sheet.name = QStringLiteral("mapRemote");
    sheet.watch = [&navigation](QObject* context, const std::function<void()>& changed) {
        QObject::connect(&navigation, &NavigationManager::isMapRemotePresentedChanged, context, changed);
    };
    sheet.isRequested = [&navigation] { return navigation.isMapRemotePresented(); };
    sheet.build = [mapRemote](QWidget* window) -> QDialog* { return new MapRemoteView(mapRemote(), window); };
    sheet.dismissed = [&navigation] { navigation.setMapRemotePresented(false); };
    panels.registerSheet(std::move(sheet));

    panels.registerMenuItems(QStringLiteral("Tools"), [&navigation](QMenu* menu) {
        QAction* item = menu->addAction(QStringLiteral("Map Remote\u2026"));
        QObject::connect(item, &QAction::triggered, &navigation,
                         [&navigation] { navigation.setMapRemotePresented(true); });
    });
}
