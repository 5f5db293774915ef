#pragma once

class QObject;

// The window follows the desktop's light or dark preference from launch on, and switches when it changes.
// Reads this machine's desktop: made by main only, never in tests.
void followDesktopAppearance(QObject* owner);
