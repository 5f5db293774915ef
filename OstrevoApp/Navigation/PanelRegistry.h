#pragma once

#include "Navigation/NavigationManager.h"

#include <QList>
#include <QString>

#include <functional>

class QDialog;
class QMenu;
class QMenuBar;
class QObject;
class QWidget;

// The window's rail panels, sheets and menu items, each registered by its own area from one
// register<Area>() in the area's folder that App/ calls. The window builds what is registered and names no
// area; a new feature is a new folder and one line in App/. Main thread only.
class PanelRegistry {
public:
    using PanelFactory = std::function<QWidget*(QWidget* parent)>;
    // A section of the rail: its button, and the panel shown while it is chosen.
    struct Panel {
        TrafficRailSection section;
        QString title;
        QString symbol;     // the button's icon
        int order = 0;      // the rail lists panels by it, lowest first
        PanelFactory build; // none: the section shows the traffic list
        // What choosing the section on the rail does besides showing it (the traffic it narrows to, say);
        // run once the section is the current one.
        std::function<void()> chosen;
    };

    // A sheet shown over the window while its area asks for it: built when asked for and none is open,
    // closed when no longer asked for. Closing it by hand calls dismissed, which clears the request.
    struct Sheet {
        QString name; // for tests and tools
        // Connects changed, with context as its receiver, to every signal that may change the request.
        std::function<void(QObject* context, const std::function<void()>& changed)> watch;
        std::function<bool()> isRequested;
        std::function<QDialog*(QWidget* window)> build;
        // Optional: the open sheet follows a changed request; without it an open sheet stays as it is.
        std::function<void(QDialog* open)> update;
        std::function<void()> dismissed;
    };

    using MenuFiller = std::function<void(QMenu* menu)>;
    struct MenuItems {
        QString menu;
        MenuFiller fill;
    };

    // A section for a panel added after the named ones; each call hands out a new one.
    TrafficRailSection newSection();
    // A section has one panel: a second registration of it is refused with a critical log line naming both,
    // and false.
    bool registerPanel(Panel panel);
    void registerSheet(Sheet sheet);
    // Adds items to the menu of that title; menus appear in the order their titles were first registered.
    void registerMenuItems(const QString& menu, MenuFiller fill);

    // In the rail's order.
    const QList<Panel>& panels() const { return panels_; }
    const QList<Sheet>& sheets() const { return sheets_; }
    // Appends the registered menus to the bar.
    void addMenus(QMenuBar* bar) const;

private:
    QList<Panel> panels_;
    QList<Sheet> sheets_;
    QList<MenuItems> menus_;
    int sectionsHandedOut_ = 0;
};
