#include "RewriteBlock/Views/RuleRowParts.h"

#include "RewriteBlock/Views/RuleSymbols.h"
#include "Widgets/ElidedLabel.h"
#include "Widgets/MiddleElidedLabel.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/RulePalette.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

namespace RuleRowParts {

QToolButton* deleteButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("deleteRuleButton"));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(15, 15));
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    setDeleteOpacity(button, 0.85);
    return button;
}

void setDeleteOpacity(QToolButton* button, qreal opacity) {
    button->setProperty("deleteOpacity", opacity);
    button->setIcon(ruleSymbolIcon(QStringLiteral("xmark.circle.fill"),
                                   RulePalette::secondary(button->palette(), opacity), 15));
}

QLabel* nameLabel(const QString& name, QWidget* parent) {
    auto* label = new ElidedLabel(name, parent);
    label->setObjectName(QStringLiteral("ruleName"));
    QFont font = label->font();
    font.setPointSizeF(12);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QLabel* patternLabel(const QString& pattern, QWidget* parent) {
    auto* label = new MiddleElidedLabel(pattern, parent);
    QFont font = monospaceFont();
    font.setPointSizeF(11);
    label->setFont(font);
    QPalette pal = label->palette();
    // The pattern is what the rule acts on: near the name's strength, so it still reads (3 : 1) when a
    // switched-off row fades.
    pal.setColor(QPalette::WindowText, RulePalette::primary(parent->palette(), 0.8));
    label->setPalette(pal);
    return label;
}

void setColumnOpacity(QWidget* column, qreal opacity) {
    if (opacity >= 1.0) {
        column->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(column);
    effect->setOpacity(opacity);
    column->setGraphicsEffect(effect);
}

QMenu* menu(QWidget* parent, const std::function<void()>& edit, const std::function<void()>& remove) {
    auto* menu = new QMenu(parent);
    menu->addAction(ruleSymbolIcon(QStringLiteral("pencil"), RulePalette::primary(parent->palette())),
                    QStringLiteral("Edit Rule\u2026"), edit);
    menu->addSeparator();
    QAction* removeAction = menu->addAction(ruleSymbolIcon(QStringLiteral("trash"), RulePalette::red()),
                                            QStringLiteral("Remove Rule"), remove);
    removeAction->setProperty("destructive", true);
    return menu;
}

} // namespace RuleRowParts
