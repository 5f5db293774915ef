#include "Widgets/PillButtonStyle.h"

#include "Widgets/ReadableColor.h"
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
        // The theme's shade of the red that reads on its own tint.
        return ReadableColor::shadeIn(systemRed, palette, destructiveFill);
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
    return pressed && enabled ? pressedOpacity : 1.0;
}

// From the active colours: the disabled group may hold the theme's own fade already.
QColor PillButtonStyle::disabledFillColor(const QPalette& palette) const {
    return withAlpha(palette.color(QPalette::Active, QPalette::WindowText), plainFill);
}

QColor PillButtonStyle::disabledLabelColor(const QPalette& palette) const {
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor fill = ReadableColor::over(disabledFillColor(palette), window);
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    // The faintest fade of the text colour that still reads at a little over 3 : 1 on the fill.
    qreal lo = 0, hi = 1;
    for (int i = 0; i < 20; ++i) {
        const qreal mid = (lo + hi) / 2;
        if (ReadableColor::contrast(ReadableColor::over(withAlpha(text, mid), fill), fill) >= 3.3) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return ReadableColor::over(withAlpha(text, hi), fill);
}
