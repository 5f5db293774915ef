#pragma once

class NavigationManager;
class QMenu;
class SetupMenuCoordinator;

// Fills the "Setup" menu: every certificate task of the application, always enabled, no shortcuts.
void addSetupMenuCommands(QMenu* menu, SetupMenuCoordinator& coordinator, NavigationManager& navigation);
