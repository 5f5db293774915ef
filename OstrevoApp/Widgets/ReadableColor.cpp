#include "Widgets/ReadableColor.h"

#include <QPalette>

#include <algorithm>
#include <cmath>

namespace ReadableColor {

namespace {

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

} // namespace

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

QColor shadeOn(const QColor& hue, const QColor& background, double needed) {
    const QColor opaque = over(hue, background);
    // A little above the line, so antialiased glyph cores and 8-bit rounding keep it.
    const double target = needed + 0.15;
    if (contrast(opaque, background) >= target) {
        return opaque;
    }
    const bool darken = luminance(background) > 0.18;
    float h = 0, s = 0, l = 0;
    opaque.getHslF(&h, &s, &l);
    h = std::max(h, 0.0f);
    float lo = darken ? 0.0f : l;
    float hi = darken ? l : 1.0f;
    // Lightness moves contrast one way: search the reading shade nearest to the original.
    for (int i = 0; i < 24; ++i) {
        const float mid = (lo + hi) / 2;
        const bool reads = contrast(QColor::fromHslF(h, s, mid), background) >= target;
        if (darken == reads) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return QColor::fromHslF(h, s, darken ? lo : hi);
}

QColor shadeOnTint(const QColor& hue, qreal tintAlpha, const QColor& background, double needed) {
    QColor tint = hue;
    tint.setAlphaF(tintAlpha);
    return shadeOn(hue, over(tint, background), needed);
}

QColor shadeIn(const QColor& hue, const QPalette& palette, qreal tintAlpha, double needed) {
    QColor shade = hue;
    // The window, a field, and a faint card on the window (a tint of the text colour), as rows and cards are.
    const QColor window = palette.color(QPalette::Window);
    const QColor card = over(withAlpha(palette.color(QPalette::WindowText), 0.08), window);
    for (const QColor& background : {window, palette.color(QPalette::Base), card}) {
        shade = tintAlpha > 0 ? shadeOn(shade, over(withAlpha(hue, tintAlpha), background), needed)
                              : shadeOn(shade, background, needed);
    }
    return shade;
}

} // namespace ReadableColor
