#include "RewriteBlock/Views/BlockRuleRow.h"

#include "RewriteBlock/Views/RuleIconTile.h"
#include "Widgets/RulePalette.h"
#include "RewriteBlock/Views/RuleRowParts.h"
#include "RewriteBlock/Views/RuleSwitch.h"
#include "Widgets/RuleBadges.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

BlockRuleRow::BlockRuleRow(const BlockRule& rule, QWidget* parent) : RuleRowFrame(parent), rule_(rule) {
    QHBoxLayout* row = contentLayout();
    icon_ = new RuleIconTile(30, 7, 16, this);
    if (rule.isEnabled) {
        icon_->setLook(QStringLiteral("slash.circle.fill"), RulePalette::red(), RulePalette::red(0.12));
    } else {
        icon_->setLook(QStringLiteral("slash.circle"), RulePalette::secondary(palette()),
                       RulePalette::secondary(palette(), 0.08));
    }
    row->addWidget(icon_);

    auto* column = new QWidget(this);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(2);
    auto* line = new QHBoxLayout();
    line->setSpacing(6);
    name_ = RuleRowParts::nameLabel(rule.name, column);
    name_->setVisible(!rule.name.isEmpty());
    line->addWidget(name_);
    if (rule.method && !rule.method->isEmpty()) {
        method_ = methodBadge(*rule.method, column);
        line->addWidget(method_);
    }
    action_ = tintedBadge(actionBadgeText(rule.action), actionBadgeColor(rule.action), column);
    line->addWidget(action_);
    line->addStretch(1);
    columnLayout->addLayout(line);
    pattern_ =
        RuleRowParts::patternLabel(rule.urlPattern.isEmpty() ? QStringLiteral("*") : rule.urlPattern, column);
    columnLayout->addWidget(pattern_);
    RuleRowParts::setColumnOpacity(column, textOpacity());
    row->addWidget(column, 1);

    switch_ = new RuleSwitch(this);
    switch_->setChecked(rule.isEnabled);
    delete_ = RuleRowParts::deleteButton(this);
    auto* controls = new QHBoxLayout();
    controls->setSpacing(8);
    controls->addWidget(switch_);
    controls->addWidget(delete_);
    row->addLayout(controls);

    const QString id = rule.id;
    connect(switch_, &RuleSwitch::clicked, this, [this, id] { emit toggleRequested(id); });
    connect(delete_, &QToolButton::clicked, this, [this, id] { emit deleteRequested(id); });
    connect(this, &RuleRowFrame::lookChanged, this, &BlockRuleRow::refreshDeleteButton);
    connect(this, &RuleRowFrame::menuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = contextMenu();
        menu->exec(pos);
        menu->deleteLater();
    });
}

QMenu* BlockRuleRow::contextMenu() {
    const BlockRule rule = rule_;
    return RuleRowParts::menu(
        this, [this, rule] { emit editRequested(rule); }, [this, rule] { emit removeRequested(rule.id); });
}

QString BlockRuleRow::actionBadgeText(const BlockRule::BlockAction& action) {
    // What the rule does to a request: answers with a code, or drops it. "Error" read as a broken rule.
    return action.type == BlockRule::BlockAction::Type::statusCode ? QString::number(action.code)
                                                                   : QStringLiteral("Drop");
}

QColor BlockRuleRow::actionBadgeColor(const BlockRule::BlockAction& action) {
    return action.type == BlockRule::BlockAction::Type::statusCode ? RulePalette::red()
                                                                   : RulePalette::purple();
}

qreal BlockRuleRow::textOpacity() const {
    return rule_.isEnabled ? 1.0 : 0.55;
}

qreal BlockRuleRow::deleteOpacity() const {
    return isHovered() || isSelected() ? 0.6 : 0.25;
}

void BlockRuleRow::refreshDeleteButton() {
    RuleRowParts::setDeleteOpacity(delete_, deleteOpacity());
}
