#pragma once

#include <QString>

class QPushButton;

// The Breakpoints panel's rounded buttons: plain, accent (filled) or destructive (red; wins over accent).
struct BreakpointPillButtonStyle {
    bool accent = false;
    bool destructive = false;

    QString styleSheet() const;
    void apply(QPushButton* button) const;
};
