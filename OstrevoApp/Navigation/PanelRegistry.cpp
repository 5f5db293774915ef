#include "Navigation/PanelRegistry.h"

#include <QMenuBar>

#include <algorithm>

void PanelRegistry::registerPanel(Panel panel) {
    const auto same = std::find_if(panels_.begin(), panels_.end(), [&](const Panel& registered) {
        return registered.section == panel.section;
    });
    if (same != panels_.end()) {
        *same = std::move(panel);
    } else {
        panels_.append(std::move(panel));
    }
    std::stable_sort(panels_.begin(), panels_.end(),
                     [](const Panel& a, const Panel& b) { return a.order < b.order; });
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
