#pragma once

#include "RewriteBlock/RewriteRule.h"
#include "RewriteBlock/Views/RuleRowFrame.h"

class QLabel;
class QMenu;
class QToolButton;
class RuleIconTile;
class RuleSwitch;

// One rewrite rule in the Rewrite Rules panel: icon, name, method badge, change summary, pattern, switch
// and delete.
class RewriteRuleRow : public RuleRowFrame {
    Q_OBJECT

public:
    RewriteRuleRow(const RewriteRule& rule, QWidget* parent = nullptr);

    const RewriteRule& rule() const { return rule_; }

    RuleIconTile* icon() const { return icon_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* methodLabel() const { return method_; }   // null without a method
    QLabel* summaryLabel() const { return summary_; } // null when the rule changes nothing
    QLabel* patternLabel() const { return pattern_; }
    RuleSwitch* enabledSwitch() const { return switch_; }
    QToolButton* deleteButton() const { return delete_; }
    qreal textOpacity() const { return rule_.isEnabled ? 1.0 : 0.55; }
    qreal deleteOpacity() const { return isHovered() || isSelected() ? 0.6 : 0.25; }
    // "Edit Rule…" and "Remove Rule"; the caller owns the menu.
    QMenu* contextMenu();

signals:
    void toggleRequested(const QString& id);
    void deleteRequested(const QString& id);
    void editRequested(const RewriteRule& rule);
    void removeRequested(const QString& id);

private:
    RewriteRule rule_;
    RuleIconTile* icon_;
    QLabel* name_;
    QLabel* method_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* pattern_;
    RuleSwitch* switch_;
    QToolButton* delete_;
};
