#include "Navigation/PanelRegistry.h"

#include <QMenuBar>

void PanelRegistry::registerPanel(TrafficRailSection section, PanelFactory build) {
    for (Panel& panel : panels_) {
        if (panel.section == section) {
            panel.build = std::move(build);
            return;
        }
    }
    panels_.append({section, std::move(build)});
}

void PanelRegistry::registerSheet(Sheet sheet) {
    sheets_.append(std::move(sheet));
}

void PanelRegistry::registerMenuItems(const QString& menu, MenuFiller fill) {
    menus_.append({menu, std::move(fill)});
}

void PanelRegistry::addMenus(QMenuBar* bar) const {
    QStringList titles;
    for (const MenuItems& items : menus_) {
        if (!titles.contains(items.menu)) {
            titles.append(items.menu);
        }
    }
    for (const QString& title : std::as_const(titles)) {
        QMenu* menu = bar->addMenu(title);
        for (const MenuItems& items : menus_) {
            if (items.menu == title) {
                items.fill(menu);
            }
        }
    }
}
