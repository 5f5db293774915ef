#pragma once

#include <QColor>
#include <QPainter>
#include <QPen>

#include <functional>

// Drawing helpers shared by the symbol tables; every glyph is drawn in a 16 by 16 box.
QPen strokePen(const QColor& color, qreal width = 1.4);
// The disc behind the ".fill" variants.
void filledCircle(QPainter& p, const QColor& color);
// Cuts the shape out of what is already drawn, as the ".fill" variants look.
void knockout(QPainter& p, const std::function<void(QPainter&)>& shape);
