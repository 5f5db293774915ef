#include "Navigation/PanelRegistry.h"

#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

QStringList describe(const QMenuBar& bar) {
    QStringList out;
    for (QAction* menu : bar.actions()) {
        QStringList items;
        for (QAction* item : menu->menu()->actions()) {
            items << item->text();
        }
        out << menu->text() + ": " + items.join(", ");
    }
    return out;
}

// Areas add to shared menus: a menu stands where its title was first registered, with every area's items
// in registration order.
TEST(PanelRegistryTest, MenusKeepTheOrderOfFirstRegistrationAndGatherEveryAreasItems) {
    PanelRegistry registry;
    const auto items = [](QStringList titles) {
        return [titles](QMenu* menu) {
            for (const QString& title : titles) {
                menu->addAction(title);
            }
        };
    };
    registry.registerMenuItems("Edit", items({"Find"}));
    registry.registerMenuItems("Tools", items({"Map Remote"}));
    registry.registerMenuItems("Setup", items({"Install"}));
    registry.registerMenuItems("Tools", items({"Share"}));

    QMenuBar bar;
    registry.addMenus(&bar);
    EXPECT_EQ(describe(bar), (QStringList{"Edit: Find", "Tools: Map Remote, Share", "Setup: Install"}));
}

TEST(PanelRegistryTest, ALaterPanelOfTheSameSectionReplacesTheEarlierOne) {
    PanelRegistry registry;
    registry.registerPanel({TrafficRailSection::mocks, "Mocks", "shippingbox", 0, [](QWidget* parent) {
                                auto* panel = new QWidget(parent);
                                panel->setObjectName("first");
                                return panel;
                            }});
    registry.registerPanel({TrafficRailSection::scripts, "Scripts", "x", 0,
                            [](QWidget* parent) { return new QWidget(parent); }});
    registry.registerPanel({TrafficRailSection::mocks, "Mocks", "shippingbox", 0, [](QWidget* parent) {
                                auto* panel = new QWidget(parent);
                                panel->setObjectName("second");
                                return panel;
                            }});

    ASSERT_EQ(registry.panels().size(), 2);
    EXPECT_EQ(registry.panels()[0].section, TrafficRailSection::mocks);
    QWidget parent;
    EXPECT_EQ(registry.panels()[0].build(&parent)->objectName(), "second");
}

// The rail lists sections by the order each area gives, whichever area registers first.
TEST(PanelRegistryTest, PanelsAreListedInTheirOrderWhateverTheRegistrationOrder) {
    PanelRegistry registry;
    registry.registerPanel({TrafficRailSection::session, "Session", "s", 100, {}});
    registry.registerPanel({TrafficRailSection::pinned, "Pinned", "p", 10, {}});
    registry.registerPanel({TrafficRailSection::mocks, "Mocks", "m", 50, {}});
    registry.registerPanel({TrafficRailSection::all, "All", "a", 20, {}});
    registry.registerPanel({TrafficRailSection::pinned, "Pinned", "p", 60, {}});
    QStringList titles;
    for (const PanelRegistry::Panel& panel : registry.panels()) {
        titles << panel.title;
    }
    EXPECT_EQ(titles, (QStringList{"All", "Mocks", "Pinned", "Session"}));
}

} // namespace
