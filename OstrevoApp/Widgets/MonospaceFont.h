#pragma once

#include <QFont>

// The app's monospaced text. Fontconfig leaves fonts such as Noto Sans Mono unflagged as fixed pitch though
// they draw every glyph at one advance, so a font is taken as monospaced by what it draws, not by its flag.

// True when "i", "M" and "0" take one advance in the font as it resolves on this machine.
bool drawsAtOneAdvance(const QFont& font);

// The desktop's fixed-width font when it draws at one advance, else the first installed family that does.
QFont monospaceFont();

// base (size, weight, style) in the family of monospaceFont().
QFont monospaced(const QFont& base);
