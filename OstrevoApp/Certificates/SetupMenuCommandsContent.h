#pragma once

class QMenu;

// Fills the "Setup" menu: every certificate task of the application, always enabled, no shortcuts.
void addSetupMenuCommands(QMenu* menu);
