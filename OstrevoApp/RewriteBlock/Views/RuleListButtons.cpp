#include "RewriteBlock/Views/RuleListButtons.h"

#include "Widgets/RulePalette.h"
#include "RewriteBlock/Views/RuleSymbols.h"

#include <QToolButton>

namespace RuleListButtons {

QToolButton* removeRowButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIconSize(QSize(15, 15));
    button->setIcon(ruleSymbolIcon(QStringLiteral("minus.circle.fill"), RulePalette::red(0.7), 15));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return button;
}

QToolButton* addButton(const QString& text, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const QColor accent = RulePalette::accent(parent->palette());
    button->setIcon(ruleSymbolIcon(QStringLiteral("plus"), accent, 11));
    button->setIconSize(QSize(11, 11));
    QFont font = button->font();
    font.setPointSizeF(11);
    font.setWeight(QFont::DemiBold);
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; }")
                              .arg(accent.name(QColor::HexArgb)));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace RuleListButtons
