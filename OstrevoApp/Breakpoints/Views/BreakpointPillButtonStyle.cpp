#include "Breakpoints/Views/BreakpointPillButtonStyle.h"

#include <QPushButton>

QString BreakpointPillButtonStyle::styleSheet() const {
    QString text;
    QString background;
    if (destructive) {
        text = QStringLiteral("rgb(255, 59, 48)");
        background = QStringLiteral("rgba(255, 59, 48, 0.12)");
    } else if (accent) {
        text = QStringLiteral("white");
        background = QStringLiteral("palette(highlight)");
    } else {
        text = QStringLiteral("palette(window-text)");
        background = QStringLiteral("rgba(128, 128, 128, 0.16)");
    }
    return QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 7px;"
                          " padding: 6px 12px; font-weight: 600; }"
                          "QPushButton:pressed { padding: 6px 12px; }")
        .arg(text, background);
}

void BreakpointPillButtonStyle::apply(QPushButton* button) const {
    button->setStyleSheet(styleSheet());
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    font.setPointSize(12);
    font.setWeight(QFont::DemiBold);
    button->setFont(font);
}
