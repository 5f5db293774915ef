#include "Widgets/RuleBadges.h"

#include "Widgets/MonospaceFont.h"
#include "Widgets/ReadableColor.h"

#include <QApplication>

#include <QLabel>

QColor methodBadgeColor(const QString& method) {
    const QString upper = method.toUpper();
    if (upper == QLatin1String("GET"))
        return QColor::fromRgbF(0.33f, 0.72f, 0.44f);
    if (upper == QLatin1String("POST"))
        return QColor::fromRgbF(0.98f, 0.65f, 0.24f);
    if (upper == QLatin1String("PUT"))
        return QColor::fromRgbF(0.96f, 0.45f, 0.33f);
    if (upper == QLatin1String("PATCH"))
        return QColor::fromRgbF(0.72f, 0.45f, 0.92f);
    if (upper == QLatin1String("DELETE"))
        return QColor::fromRgbF(0.93f, 0.35f, 0.35f);
    return QColor::fromRgbF(0.55f, 0.58f, 0.65f);
}

QLabel* tintedBadge(const QString& text, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    QFont font = label->font();
    font.setPointSizeF(9);
    font.setBold(true);
    label->setFont(font);
    QColor background = color;
    background.setAlphaF(0.12f);
    // The theme's shade of the hue, so the chip's word reads on its tint in light and dark alike.
    const QColor ink =
        ReadableColor::shadeIn(color, parent ? parent->palette() : QApplication::palette(), 0.12);
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px; padding: 2px 5px; }")
            .arg(ink.name(QColor::HexArgb), background.name(QColor::HexArgb)));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

QLabel* methodBadge(const QString& method, QWidget* parent) {
    QLabel* label = tintedBadge(method.toUpper(), QColor(255, 149, 0), parent);
    label->setFont(monospaced(label->font()));
    return label;
}
