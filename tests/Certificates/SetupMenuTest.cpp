#include "Certificates/InformationalAlert.h"
#include "Certificates/SetupMenuCommandsContent.h"
#include "Certificates/SetupMenuCoordinator.h"

#include "FakePlatform.h"
#include "Navigation/NavigationManager.h"
#include "Platform/FileDialogs.h"
#include "Session/ProxyManager.h"

#include "FakeFileDialogs.h"
#include "Platform/Scheduler.h"

#include <QMenu>

#include <gtest/gtest.h>

#include <memory>

namespace {

class SetupMenuTest : public ::testing::Test {
protected:
    // A fresh coordinator and navigation each time, so a table's cases start alike.
    void SetUp() override {
        menu.reset();
        coordinator_.reset();
        navigation_ = std::make_unique<NavigationManager>(testSettings());
        coordinator_ = std::make_unique<SetupMenuCoordinator>(
            *navigation_, proxy_, Platform::Scheduler::standard(), dialogs_, testSettings());
        menu = std::make_unique<QMenu>(QStringLiteral("Setup"));
        addSetupMenuCommands(menu.get(), coordinator(), navigation());
    }

    SetupMenuCoordinator& coordinator() { return *coordinator_; }
    NavigationManager& navigation() { return *navigation_; }

    // "---" for a divider, "Title >" for a submenu followed by its items indented.
    static QStringList describe(const QMenu* m, const QString& indent = {}) {
        QStringList out;
        for (QAction* action : m->actions()) {
            if (action->isSeparator()) {
                out.append(indent + "---");
            } else if (action->menu()) {
                out.append(indent + action->text() + " >");
                out.append(describe(action->menu(), indent + "  "));
            } else {
                out.append(indent + action->text());
            }
        }
        return out;
    }

    QAction* item(const QStringList& path) const {
        const QMenu* m = menu.get();
        for (int i = 0; i < path.size(); ++i) {
            QAction* found = nullptr;
            for (QAction* action : m->actions()) {
                if (action->text() == path.at(i)) {
                    found = action;
                }
            }
            if (!found) {
                return nullptr;
            }
            if (i + 1 == path.size()) {
                return found;
            }
            m = found->menu();
        }
        return nullptr;
    }

    ProxyManager proxy_{Platform::Scheduler::standard()};
    FakeFileDialogs dialogs_;
    std::unique_ptr<NavigationManager> navigation_;
    std::unique_ptr<SetupMenuCoordinator> coordinator_;
    std::unique_ptr<QMenu> menu;
};

TEST_F(SetupMenuTest, ItemsDividersAndSubmenusInOrderAllEnabled) {
    const QString e = QString::fromUtf8("\u2026");
    EXPECT_EQ(describe(menu.get()), (QStringList{
                                        "First-time setup" + e,
                                        "---",
                                        "Install Certificate on this Mac" + e,
                                        "---",
                                        "Install Certificate on iOS >",
                                        "  Physical Devices" + e,
                                        "  Simulators" + e,
                                        "Install Certificate on Android >",
                                        "  Export CA for Android (DER)" + e,
                                        "---",
                                        "Add Custom Certificates" + e,
                                        "---",
                                        "Export >",
                                        "  CA Certificate (PEM)" + e,
                                        "  CA Certificate for Android (DER)" + e,
                                        "---",
                                        "Reset Quenloft CA Trust" + e,
                                    }));
    std::function<void(const QMenu*)> check = [&](const QMenu* m) {
        for (QAction* action : m->actions()) {
            EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
            EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
            if (action->menu()) {
                check(action->menu());
            }
        }
    };
    check(menu.get());
}

struct HandleCase {
    SetupMenuCommand command;
    std::optional<SetupMenuCommand> pending;
    int tab;
    bool mac, android, custom;
};

TEST_F(SetupMenuTest, HandleRaisesASheetOrLeavesACommandForSettings) {
    using C = SetupMenuCommand;
    const HandleCase cases[] = {
        {C::installCertificateOnThisMac, std::nullopt, 0, true, false, false},
        {C::iosPhysicalDevices, C::iosPhysicalDevices, 1, false, false, false},
        {C::iosSimulators, C::iosSimulators, 1, false, false, false},
        {C::androidExportDER, std::nullopt, 0, false, true, false},
        {C::addCustomCertificates, std::nullopt, 0, false, false, true},
        {C::exportPEM, C::exportPEM, 1, false, false, false},
        {C::exportAndroidDER, std::nullopt, 0, false, true, false},
        {C::resetOstrevoCA, C::resetOstrevoCA, 1, false, false, false},
    };
    for (const auto& c : cases) {
        SetUp();
        SCOPED_TRACE(int(c.command));
        coordinator().handle(c.command);
        EXPECT_EQ(coordinator().pendingCommand(), c.pending);
        EXPECT_EQ(navigation().selectedTab(), c.tab);
        EXPECT_EQ(coordinator().isShowingDesktopCertificateGuide(), c.mac);
        EXPECT_EQ(coordinator().isShowingAndroidPhysicalDeviceGuide(), c.android);
        EXPECT_EQ(coordinator().isShowingCustomCertificatesManager(), c.custom);
        EXPECT_FALSE(coordinator().isShowingIOSPhysicalDeviceGuide());
    }
}

TEST_F(SetupMenuTest, ItemsReachTheCoordinator) {
    const QString e = QString::fromUtf8("\u2026");
    item({"Install Certificate on this Mac" + e})->trigger();
    EXPECT_TRUE(coordinator().isShowingDesktopCertificateGuide());
    item({"Install Certificate on iOS", "Physical Devices" + e})->trigger();
    EXPECT_TRUE(coordinator().isShowingIOSPhysicalDeviceGuide());
    EXPECT_EQ(coordinator().pendingCommand(), std::nullopt) << "set directly, not through a command";
    item({"Export", "CA Certificate for Android (DER)" + e})->trigger();
    EXPECT_TRUE(coordinator().isShowingAndroidPhysicalDeviceGuide());
    item({"Add Custom Certificates" + e})->trigger();
    EXPECT_TRUE(coordinator().isShowingCustomCertificatesManager());
    item({"Reset Quenloft CA Trust" + e})->trigger();
    EXPECT_EQ(coordinator().pendingCommand(), SetupMenuCommand::resetOstrevoCA);
    item({"First-time setup" + e})->trigger();
    EXPECT_TRUE(navigation().isOnboardingPresented());
}

TEST_F(SetupMenuTest, ChoosingPemExportTwiceAsksTheSettingsViewTwice) {
    // The settings view takes the command and clears it, as it does each time it sees a change.
    QList<std::optional<SetupMenuCommand>> taken;
    auto connection = QObject::connect(&coordinator(), &SetupMenuCoordinator::pendingCommandChanged, [&] {
        if (auto command = coordinator().pendingCommand()) {
            taken.append(command);
            coordinator().setPendingCommand(std::nullopt);
        }
    });
    QAction* pem = item({"Export", QString::fromUtf8("CA Certificate (PEM)\u2026")});
    ASSERT_NE(pem, nullptr);
    pem->trigger();
    EXPECT_EQ(navigation().selectedTab(), 1);
    pem->trigger();
    QObject::disconnect(connection);
    EXPECT_EQ(taken, (QList<std::optional<SetupMenuCommand>>{SetupMenuCommand::exportPEM,
                                                             SetupMenuCommand::exportPEM}));
    EXPECT_EQ(navigation().selectedTab(), 1);
}

TEST_F(SetupMenuTest, RaisingAFlagAlreadyRaisedIsNoChange) {
    int changes = 0;
    auto connection = QObject::connect(
        &coordinator(), &SetupMenuCoordinator::isShowingDesktopCertificateGuideChanged, [&] { ++changes; });
    coordinator().handle(SetupMenuCommand::installCertificateOnThisMac);
    coordinator().handle(SetupMenuCommand::installCertificateOnThisMac);
    QObject::disconnect(connection);
    EXPECT_EQ(changes, 1);
}

TEST(InformationalAlertTest, TitleIsTheMessageWithOneOkButton) {
    FakeFileDialogs dialogs;
    showInformationalAlert(dialogs, "Reset CA Trust", "Remove it by hand.");
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(dialogs.alerts.at(0).messageText, "Reset CA Trust");
    EXPECT_EQ(dialogs.alerts.at(0).informativeText, "Remove it by hand.");
    EXPECT_EQ(dialogs.alerts.at(0).buttons, QStringList{"OK"});
    EXPECT_FALSE(dialogs.alerts.at(0).critical);
}

} // namespace
