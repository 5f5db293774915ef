#include "Scripts/Views/ScriptPillButtonStyle.h"

#include <QPalette>

namespace {

const QColor systemRed(255, 59, 48);

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

QColor ScriptPillButtonStyle::labelColor(const QPalette& palette) const {
    if (destructive) {
        return systemRed;
    }
    return accent ? QColor(Qt::white) : palette.color(QPalette::WindowText);
}

QColor ScriptPillButtonStyle::fillColor(const QPalette& palette, bool pressed) const {
    if (destructive) {
        return withAlpha(systemRed, pressed ? 0.25 : 0.12);
    }
    if (accent) {
        return withAlpha(palette.color(QPalette::Highlight), pressed ? 0.85 : 1.0);
    }
    return withAlpha(palette.color(QPalette::WindowText), pressed ? 0.10 : 0.07);
}
