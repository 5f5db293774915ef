#pragma once

#include <QFont>

// The app's monospaced text. Fontconfig leaves fonts such as Noto Sans Mono unflagged as fixed pitch though
// they draw every glyph at one advance, so a font is taken as monospaced by what it draws, not by its flag.

// True when "i", "M" and "0" take one advance in the font as it resolves on this machine.
bool drawsAtOneAdvance(const QFont& font);

// A family tried before the desktop's choice; it counts only when installed and drawing at one advance, and
// only when named before the first monospaced text is made.
void preferMonospaceFamily(const QString& family);

// The preferred family, else the desktop's fixed-width font when it draws at one advance, else the first
// installed family that does.
QFont monospaceFont();

// base (size, weight, style) in the family of monospaceFont().
QFont monospaced(const QFont& base);
