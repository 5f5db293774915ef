#include "BodyPreview/Appearance.h"

#include <QApplication>
#include <QPalette>

namespace {
std::optional<bool> appearanceOverride;
}

bool isDarkAppearance() {
    if (appearanceOverride) {
        return *appearanceOverride;
    }
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

void setDarkAppearanceOverride(std::optional<bool> dark) {
    appearanceOverride = dark;
}
