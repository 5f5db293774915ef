#include "BodyPreview/JSONColors.h"

#include <QApplication>
#include <QPalette>

namespace {

QColor rgb(double r, double g, double b, double a = 1.0) {
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

} // namespace

QColor JSONColors::key() const {
    return isDarkMode ? rgb(0.56, 0.76, 0.98) : rgb(0.12, 0.39, 0.73);
}

QColor JSONColors::string() const {
    return isDarkMode ? rgb(0.98, 0.76, 0.48) : rgb(0.73, 0.43, 0.10);
}

QColor JSONColors::number() const {
    return isDarkMode ? rgb(0.49, 0.79, 0.99) : rgb(0.00, 0.46, 0.83);
}

QColor JSONColors::boolean() const {
    return isDarkMode ? rgb(1.00, 0.73, 0.44) : rgb(0.78, 0.43, 0.05);
}

QColor JSONColors::null() const {
    return isDarkMode ? rgb(0.96, 0.56, 0.66) : rgb(0.78, 0.24, 0.39);
}

QColor JSONColors::punctuation() const {
    return isDarkMode ? rgb(0.80, 0.80, 0.80) : rgb(0.33, 0.33, 0.33);
}

QColor JSONColors::baseText() const {
    return isDarkMode ? rgb(0.90, 0.90, 0.90) : QApplication::palette().color(QPalette::Text);
}

QColor JSONColors::background() const {
    return isDarkMode ? rgb(0.095, 0.102, 0.118) : QApplication::palette().color(QPalette::Base);
}

QColor JSONColors::chevron() const {
    return isDarkMode ? rgb(0.80, 0.80, 0.80, 0.85) : rgb(0.33, 0.33, 0.33, 0.85);
}

QColor JSONColors::treeBackground() const {
    return isDarkMode ? rgb(0.11, 0.11, 0.12) : QApplication::palette().color(QPalette::Base);
}
