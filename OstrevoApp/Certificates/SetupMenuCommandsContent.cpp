#include "Certificates/SetupMenuCommandsContent.h"

#include "Certificates/SetupMenuCoordinator.h"
#include "Navigation/NavigationManager.h"
#include "Platform/PlatformTexts.h"

#include <QMenu>

namespace {

void addCommand(QMenu* menu, SetupMenuCoordinator& coordinator, const QString& title,
                SetupMenuCommand command) {
    QAction* action = menu->addAction(title);
    QObject::connect(action, &QAction::triggered, &coordinator,
                     [&coordinator, command] { coordinator.handle(command); });
}

} // namespace

void addSetupMenuCommands(QMenu* menu, SetupMenuCoordinator& coordinator, NavigationManager& navigation) {
    QAction* firstRun = menu->addAction(QStringLiteral("First-time setup\u2026"));
    QObject::connect(firstRun, &QAction::triggered, &coordinator,
                     [&navigation] { navigation.setOnboardingPresented(true); });
    menu->addSeparator();
    addCommand(menu, coordinator,
               Platform::platformText(QStringLiteral("Install Certificate on this Mac\u2026")),
               SetupMenuCommand::installCertificateOnThisMac);
    menu->addSeparator();

    QMenu* ios = menu->addMenu(QStringLiteral("Install Certificate on iOS"));
    ios->setObjectName(QStringLiteral("setupIOSMenu"));
    QAction* physical = ios->addAction(QStringLiteral("Physical Devices\u2026"));
    QObject::connect(physical, &QAction::triggered, &coordinator,
                     [&coordinator] { coordinator.setShowingIOSPhysicalDeviceGuide(true); });
    QAction* simulators = ios->addAction(QStringLiteral("Simulators\u2026"));
    QObject::connect(simulators, &QAction::triggered, &coordinator,
                     [&coordinator] { coordinator.installCAOnSimulatorWithAlerts(); });

    QMenu* android = menu->addMenu(QStringLiteral("Install Certificate on Android"));
    addCommand(android, coordinator, QStringLiteral("Export CA for Android (DER)\u2026"),
               SetupMenuCommand::androidExportDER);
    menu->addSeparator();

    addCommand(menu, coordinator, QStringLiteral("Add Custom Certificates\u2026"),
               SetupMenuCommand::addCustomCertificates);
    menu->addSeparator();

    QMenu* exportMenu = menu->addMenu(QStringLiteral("Export"));
    addCommand(exportMenu, coordinator, QStringLiteral("CA Certificate (PEM)\u2026"),
               SetupMenuCommand::exportPEM);
    addCommand(exportMenu, coordinator, QStringLiteral("CA Certificate for Android (DER)\u2026"),
               SetupMenuCommand::exportAndroidDER);
    menu->addSeparator();

    addCommand(menu, coordinator, QStringLiteral("Reset Quenloft CA Trust\u2026"),
               SetupMenuCommand::resetOstrevoCA);
}
