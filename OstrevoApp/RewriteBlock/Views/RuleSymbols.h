#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The shared symbol set plus the few glyphs only the rule panels and editors draw ("slash.circle.fill",
// "minus.circle.fill", "pencil").
QPixmap ruleSymbolPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 2.0);
QIcon ruleSymbolIcon(const QString& name, const QColor& color, int size = 16);
