#pragma once

#include <QPalette>

// The two themes the window is drawn in: the style's own light palette, and a dark one that sets only the main
// roles, as a plain dark desktop theme does (no placeholder, mid or link colours of its own).
QPalette lightThemePalette();
QPalette darkThemePalette();
