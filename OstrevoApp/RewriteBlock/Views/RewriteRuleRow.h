#pragma once

#include "RewriteBlock/RewriteRule.h"
#include "RewriteBlock/Views/RuleRowFrame.h"

class QLabel;
class QMenu;

// One rewrite rule in the Rewrite Rules panel: icon, name, method badge, change summary, pattern, switch
// and delete.
class RewriteRuleRow : public RuleRowFrame {
    Q_OBJECT

public:
    RewriteRuleRow(const RewriteRule& rule, QWidget* parent = nullptr);

    const RewriteRule& rule() const { return rule_; }

    QLabel* summaryLabel() const { return summary_; } // null when the rule changes nothing
    QMenu* contextMenu() override;

signals:
    void editRequested(const RewriteRule& rule);

private:
    RewriteRule rule_;
    QLabel* summary_ = nullptr;
};
