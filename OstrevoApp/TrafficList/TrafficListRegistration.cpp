#include "TrafficList/TrafficListRegistration.h"

#include "Navigation/NavigationManager.h"
#include "Navigation/PanelRegistry.h"
#include "TrafficList/TrafficListServices.h"

#include <QMenu>

void registerTrafficList(PanelRegistry& panels, TrafficListServices& services) {
    NavigationManager& navigation = services.navigation();
    panels.registerMenuItems(QStringLiteral("Edit"), [&navigation](QMenu* menu) {
        QAction* find = menu->addAction(QStringLiteral("Find in Traffic"));
        find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
        find->setShortcutContext(Qt::ApplicationShortcut);
        QObject::connect(find, &QAction::triggered, &navigation,
                         [&navigation] { navigation.toggleTrafficSearch(); });
        QAction* hide = menu->addAction(QStringLiteral("Hide Traffic Search"));
        QObject::connect(hide, &QAction::triggered, &navigation,
                         [&navigation] { navigation.setTrafficSearchVisible(false); });
    });
}
