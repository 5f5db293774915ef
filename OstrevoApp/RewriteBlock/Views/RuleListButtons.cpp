#include "RewriteBlock/Views/RuleListButtons.h"

#include "RewriteBlock/Views/RuleSymbols.h"
#include "Widgets/RulePalette.h"
#include "Widgets/TypeScale.h"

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
    button->setFont(TypeScale::font(TypeScale::Role::label));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; }")
                              .arg(accent.name(QColor::HexArgb)));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace RuleListButtons
