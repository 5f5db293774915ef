#include "ThemePalettes.h"

#include <QApplication>
#include <QStyle>

QPalette lightThemePalette() {
    return QApplication::style()->standardPalette();
}

QPalette darkThemePalette() {
    QPalette dark = QApplication::style()->standardPalette();
    dark.setColor(QPalette::Window, QColor(30, 31, 34));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 232));
    dark.setColor(QPalette::Base, QColor(24, 25, 28));
    dark.setColor(QPalette::Text, QColor(230, 230, 232));
    dark.setColor(QPalette::Button, QColor(44, 45, 48));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 232));
    dark.setColor(QPalette::Highlight, QColor(10, 100, 220));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    return dark;
}
