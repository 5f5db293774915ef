#include "Widgets/RulePalette.h"

namespace RulePalette {

namespace {
QColor withOpacity(QColor color, qreal opacity) {
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}
} // namespace

QColor primary(const QPalette& palette, qreal opacity) {
    return withOpacity(palette.color(QPalette::WindowText), opacity);
}

QColor secondary(const QPalette& palette, qreal opacity) {
    return withOpacity(palette.color(QPalette::WindowText), 0.55 * opacity);
}

QColor secondaryText(const QPalette& palette) {
    return withOpacity(palette.color(QPalette::WindowText), 0.6);
}

QColor tertiary(const QPalette& palette) {
    return withOpacity(palette.color(QPalette::WindowText), 0.3);
}

QColor quaternary(const QPalette& palette) {
    return withOpacity(palette.color(QPalette::WindowText), 0.2);
}

QColor accent(const QPalette& palette, qreal opacity) {
    return withOpacity(palette.color(QPalette::Highlight), opacity);
}

QColor controlBackground(const QPalette& palette) {
    return palette.color(QPalette::Base);
}

QColor red(qreal opacity) {
    return withOpacity(QColor(255, 59, 48), opacity);
}

QColor indigo(qreal opacity) {
    return withOpacity(QColor(88, 86, 214), opacity);
}

QColor purple(qreal opacity) {
    return withOpacity(QColor(175, 82, 222), opacity);
}

} // namespace RulePalette
