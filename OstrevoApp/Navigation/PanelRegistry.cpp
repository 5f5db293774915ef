#include "Navigation/PanelRegistry.h"

#include <QLoggingCategory>
#include <QMenuBar>

#include <algorithm>

Q_LOGGING_CATEGORY(lcPanels, "com.ostrevo.Navigation")

namespace {

// Past every named section, so a handed-out one never meets a named one.
constexpr int firstHandedOutSection = 100;

} // namespace

TrafficRailSection PanelRegistry::newSection() {
    return TrafficRailSection{firstHandedOutSection + sectionsHandedOut_++};
}

bool PanelRegistry::registerPanel(Panel panel) {
    const auto same = std::find_if(panels_.begin(), panels_.end(), [&](const Panel& registered) {
        return registered.section == panel.section;
    });
    if (same != panels_.end()) {
        qCCritical(lcPanels).noquote() << QStringLiteral("[Navigation] The rail section of \u201C%1\u201D is "
                                                         "taken by \u201C%2\u201D; \u201C%1\u201D is not added")
                                              .arg(panel.title, same->title);
        return false;
    }
    panels_.append(std::move(panel));
    std::stable_sort(panels_.begin(), panels_.end(),
                     [](const Panel& a, const Panel& b) { return a.order < b.order; });
    return true;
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
