#include "Widgets/SchemePalette.h"

#include <QApplication>
#include <QStyle>

SchemePalette::SchemePalette(DesktopColorScheme& scheme, QObject* parent)
    : QObject(parent), handed_(QApplication::palette()) {
    connect(&scheme, &DesktopColorScheme::schemeChanged, this, &SchemePalette::apply);
    apply(scheme.scheme());
}

QPalette SchemePalette::dark() {
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Window, QColor(30, 31, 34));
    palette.setColor(QPalette::WindowText, QColor(230, 230, 232));
    palette.setColor(QPalette::Base, QColor(24, 25, 28));
    palette.setColor(QPalette::AlternateBase, QColor(36, 37, 40));
    palette.setColor(QPalette::Text, QColor(230, 230, 232));
    palette.setColor(QPalette::Button, QColor(44, 45, 48));
    palette.setColor(QPalette::ButtonText, QColor(230, 230, 232));
    palette.setColor(QPalette::ToolTipBase, QColor(44, 45, 48));
    palette.setColor(QPalette::ToolTipText, QColor(230, 230, 232));
    palette.setColor(QPalette::Highlight, QColor(10, 100, 220));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(100, 170, 255));
    return palette;
}

bool SchemePalette::isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

void SchemePalette::apply(DesktopColorScheme::Scheme scheme) {
    QPalette wanted = handed_;
    if (scheme == DesktopColorScheme::Scheme::dark && !isDark(handed_)) {
        wanted = dark();
    } else if (scheme == DesktopColorScheme::Scheme::light && isDark(handed_)) {
        wanted = QApplication::style()->standardPalette();
    }
    if (isDark(wanted) != isDark(QApplication::palette()) ||
        scheme == DesktopColorScheme::Scheme::noPreference) {
        QApplication::setPalette(wanted);
    }
}
