#pragma once

#include <optional>

// Whether the window palette is dark; every JSON view takes its dark flag from here. Qt 6.4 has no colour
// scheme query, so the window colour's lightness decides.
bool isDarkAppearance();
// Forces the answer (tests, screenshots); nullopt returns to the palette.
void setDarkAppearanceOverride(std::optional<bool> dark);
