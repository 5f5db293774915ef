#include "TrafficList/PaneSeparatorColor.h"

#include "TrafficList/Table/TrafficTableCells.h"

QColor paneSeparatorColor(const QPalette& palette) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(isDarkPalette(palette) ? 0.16 : 0.12);
    return color;
}
