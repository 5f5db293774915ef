#pragma once

#include "Platform/DesktopColorScheme.h"

#include <QObject>
#include <QPalette>

// Gives the application the palette of the desktop's light or dark preference: the palette Qt handed over
// when it already matches (or nothing is preferred), else the app's own dark palette or the style's light
// one.
class SchemePalette : public QObject {
    Q_OBJECT

public:
    explicit SchemePalette(DesktopColorScheme& scheme, QObject* parent = nullptr);

    // The app's dark palette: the main roles only, as a plain dark desktop theme sets them.
    static QPalette dark();
    static bool isDark(const QPalette& palette);

    void apply(DesktopColorScheme::Scheme scheme);

private:
    QPalette handed_;
};
