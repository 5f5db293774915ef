#include "BodyPreview/Views/IconChip.h"

#include "Widgets/SymbolIcons.h"

IconChip::IconChip(const QString& symbol, const QString& tooltip, QWidget* parent) : QToolButton(parent) {
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.7f);
    setIcon(symbolIcon(symbol, secondary, 12));
    setIconSize(QSize(12, 12));
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setAutoRaise(true);
    setFixedSize(28, 28);
    QColor chip = palette().color(QPalette::Window);
    chip.setAlphaF(0.92f);
    setStyleSheet(
        QStringLiteral("QToolButton { background: rgba(%1,%2,%3,%4); border-radius: 8px; border: none; }")
            .arg(chip.red())
            .arg(chip.green())
            .arg(chip.blue())
            .arg(chip.alpha()));
}
