#include "Widgets/PillButtonStyle.h"

#include "Widgets/TypeScale.h"

#include <QPalette>

namespace {

const QColor systemRed(255, 59, 48);

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

PillButtonStyle PillButtonStyle::standard(Role role) {
    PillButtonStyle style;
    style.role = role;
    style.outlineInset = 0.5;
    style.pointSize = TypeScale::pointSize(TypeScale::Role::label);
    style.pressedOpacity = 0.75;
    style.plainFill = 0.08;
    style.plainPressedFill = 0.08;
    style.accentPressedFill = 1.0;
    return style;
}

PillButtonStyle PillButtonStyle::large(Role role) {
    PillButtonStyle style = standard(role);
    style.pointSize = TypeScale::pointSize(TypeScale::Role::body);
    return style;
}

QColor PillButtonStyle::labelColor(const QPalette& palette) const {
    switch (role) {
    case Role::destructive:
        return systemRed;
    case Role::accent:
        return Qt::white;
    case Role::plain:
        break;
    }
    return palette.color(QPalette::WindowText);
}

QColor PillButtonStyle::fillColor(const QPalette& palette, bool pressed) const {
    switch (role) {
    case Role::destructive:
        return withAlpha(systemRed, pressed ? destructivePressedFill : destructiveFill);
    case Role::accent:
        return withAlpha(palette.color(QPalette::Highlight), pressed ? accentPressedFill : 1.0);
    case Role::plain:
        break;
    }
    return withAlpha(palette.color(QPalette::WindowText), pressed ? plainPressedFill : plainFill);
}

qreal PillButtonStyle::opacity(bool pressed, bool enabled) const {
    return (pressed ? pressedOpacity : 1.0) * (enabled ? 1.0 : disabledOpacity);
}
