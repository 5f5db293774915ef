#include "Mapping/Views/MockPillButtonStyle.h"

#include <QApplication>
#include <QPalette>
#include <QPushButton>

void MockPillButtonStyle::apply(QPushButton* button) const {
    const QPalette palette = button->palette();
    QColor text = palette.color(QPalette::WindowText);
    QColor fill = text;
    fill.setAlphaF(0.08f);
    if (destructive) {
        text = QColor(255, 59, 48);
        fill = text;
        fill.setAlphaF(0.12f);
    } else if (accent) {
        text = Qt::white;
        fill = palette.color(QPalette::Highlight);
    }
    QColor pressed = fill;
    pressed.setAlphaF(fill.alphaF() * 0.75f);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral(
            "QPushButton { color: %1; background: %2; border: none; border-radius: 7px; padding: 6px 12px;"
            " font-size: 12px; font-weight: 600; } QPushButton:pressed { background: %3; }")
            .arg(text.name(QColor::HexArgb), fill.name(QColor::HexArgb), pressed.name(QColor::HexArgb)));
}
