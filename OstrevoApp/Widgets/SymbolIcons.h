#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Small vector glyphs drawn in code for the symbol names the window uses ("trash", "play.circle.fill", ...),
// so the chrome looks the same on every desktop without an icon theme.
bool hasSymbol(const QString& name);
// Drawn at the given logical size for the current device pixel ratio; a null pixmap for an unknown name.
QPixmap symbolPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 2.0);
// A null icon for an unknown name.
QIcon symbolIcon(const QString& name, const QColor& color, int size = 16);
