#include "RewriteBlock/Views/BlockRuleRow.h"

#include "RewriteBlock/Views/RuleRowParts.h"
#include "Widgets/RuleBadges.h"
#include "Widgets/RulePalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

BlockRuleRow::BlockRuleRow(const BlockRule& rule, QWidget* parent) : RuleRowFrame(parent), rule_(rule) {
    RuleRowLook look;
    look.id = rule.id;
    look.name = rule.name;
    look.method = rule.method;
    look.pattern = rule.urlPattern.isEmpty() ? QStringLiteral("*") : rule.urlPattern;
    look.enabled = rule.isEnabled;
    look.symbol = QStringLiteral("slash.circle.fill");
    look.disabledSymbol = QStringLiteral("slash.circle");
    look.tint = RulePalette::red();
    look.tintFill = RulePalette::red(0.12);
    build(look, [this, &rule](QHBoxLayout* line, QWidget* column) {
        action_ = tintedBadge(actionBadgeText(rule.action), actionBadgeColor(rule.action), column);
        line->addWidget(action_);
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
