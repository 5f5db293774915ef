#include "Widgets/MonospaceFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

#include <cmath>

namespace {

QString& preferredFamily() {
    static QString family;
    return family;
}

QFont chosenFont() {
    QFont desktop = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!preferredFamily().isEmpty()) {
        QFont preferred(preferredFamily());
        preferred.setPointSizeF(desktop.pointSizeF());
        if (QFontInfo(preferred).family() == preferredFamily() && drawsAtOneAdvance(preferred)) {
            return preferred;
        }
    }
    if (drawsAtOneAdvance(desktop)) {
        return desktop;
    }
    QFont generic(QStringLiteral("monospace"));
    generic.setStyleHint(QFont::Monospace);
    generic.setPointSizeF(desktop.pointSizeF());
    if (drawsAtOneAdvance(generic)) {
        return generic;
    }
    for (const QString& family : QFontDatabase::families()) {
        QFont candidate(family);
        candidate.setPointSizeF(desktop.pointSizeF());
        if (drawsAtOneAdvance(candidate)) {
            return candidate;
        }
    }
    // Nothing installed draws at one advance: the desktop's choice is the nearest there is.
    return desktop;
}

// Resolved once: the font database does not change under a running app, and the scan loads every family.
const QFont& chosen() {
    static const QFont font = [] {
        QFont font = chosenFont();
        // The family that resolved, so every use draws with the font that was measured.
        font.setFamilies({QFontInfo(font).family()});
        font.setStyleHint(QFont::Monospace);
        return font;
    }();
    return font;
}

} // namespace

void preferMonospaceFamily(const QString& family) {
    preferredFamily() = family;
}

bool drawsAtOneAdvance(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('i'));
    const auto same = [advance](qreal other) { return std::abs(other - advance) < 0.01; };
    return advance > 0 && same(metrics.horizontalAdvance(QLatin1Char('M'))) &&
           same(metrics.horizontalAdvance(QLatin1Char('0')));
}

QFont monospaceFont() {
    return chosen();
}

QFont monospaced(const QFont& base) {
    QFont font = base;
    font.setFamilies(chosen().families());
    font.setStyleHint(QFont::Monospace);
    return font;
}
