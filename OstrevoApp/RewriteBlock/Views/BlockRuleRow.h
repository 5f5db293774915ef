#pragma once

#include "RewriteBlock/BlockRule.h"
#include "RewriteBlock/Views/RuleRowFrame.h"

class QLabel;
class QMenu;

// One block rule in the Block List: icon, name, method and action badges, pattern, switch and delete.
class BlockRuleRow : public RuleRowFrame {
    Q_OBJECT

public:
    BlockRuleRow(const BlockRule& rule, QWidget* parent = nullptr);

    const BlockRule& rule() const { return rule_; }
    // The action badge's text: the code in decimal, or "Drop" for a request failed as a network error.
    static QString actionBadgeText(const BlockRule::BlockAction& action);
    static QColor actionBadgeColor(const BlockRule::BlockAction& action);

    QLabel* actionLabel() const { return action_; }
    QMenu* contextMenu() override;

signals:
    void editRequested(const BlockRule& rule);

private:
    BlockRule rule_;
    QLabel* action_ = nullptr;
};
