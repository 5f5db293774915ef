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

// Two areas claiming one section is a wiring fault: the first keeps it, the second is refused aloud, and a
// handed-out section meets neither a named one nor another handed-out one.
TEST(PanelRegistryTest, ASectionTakenTwiceKeepsTheFirstPanelAndSaysSo) {
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtCriticalMsg) {
                logged << message;
            }
        });
    PanelRegistry registry;
    const auto named = [](const char* name) {
        return [name](QWidget* parent) {
            auto* panel = new QWidget(parent);
            panel->setObjectName(QString::fromLatin1(name));
            return panel;
        };
    };
    EXPECT_TRUE(registry.registerPanel({TrafficRailSection::mocks, "Mocks", "shippingbox", 0, named("first")}));
    EXPECT_TRUE(registry.registerPanel({TrafficRailSection::scripts, "Scripts", "x", 0, named("scripts")}));
    EXPECT_FALSE(registry.registerPanel({TrafficRailSection::mocks, "Stubs", "shippingbox", 0, named("second")}));
    const TrafficRailSection a = registry.newSection();
    const TrafficRailSection b = registry.newSection();
    EXPECT_TRUE(registry.registerPanel({a, "Notes", "n", 0, named("notes")}));
    EXPECT_TRUE(registry.registerPanel({b, "Todo", "t", 0, named("todo")}));
    EXPECT_FALSE(registry.registerPanel({a, "Notes again", "n", 0, named("again")}));
    qInstallMessageHandler(previous);

    ASSERT_EQ(registry.panels().size(), 4);
    QWidget parent;
    EXPECT_EQ(registry.panels()[0].build(&parent)->objectName(), "first");
    EXPECT_EQ(logged, (QStringList{
                          "[Navigation] The rail section of \u201CStubs\u201D is taken by \u201CMocks\u201D; "
                          "\u201CStubs\u201D is not added",
                          "[Navigation] The rail section of \u201CNotes again\u201D is taken by "
                          "\u201CNotes\u201D; \u201CNotes again\u201D is not added"}));
    for (const TrafficRailSection section :
         {TrafficRailSection::pinned, TrafficRailSection::all, TrafficRailSection::session}) {
        EXPECT_NE(a, section);
        EXPECT_NE(b, section);
    }
    EXPECT_NE(a, b);
}

// The rail lists sections by the order each area gives, whichever area registers first.
TEST(PanelRegistryTest, PanelsAreListedInTheirOrderWhateverTheRegistrationOrder) {
    PanelRegistry registry;
    registry.registerPanel({TrafficRailSection::session, "Session", "s", 100, {}});
    registry.registerPanel({TrafficRailSection::pinned, "Pinned", "p", 10, {}});
    registry.registerPanel({TrafficRailSection::mocks, "Mocks", "m", 50, {}});
    registry.registerPanel({TrafficRailSection::all, "All", "a", 20, {}});
    QStringList titles;
    for (const PanelRegistry::Panel& panel : registry.panels()) {
        titles << panel.title;
    }
    EXPECT_EQ(titles, (QStringList{"Pinned", "All", "Mocks", "Session"}));
}

} // namespace
