#pragma once

#include "RewriteBlock/BlockRule.h"
#include "RewriteBlock/Views/RuleRowFrame.h"

class QLabel;
class QMenu;
class QToolButton;
class RuleIconTile;
class RuleSwitch;

// One block rule in the Block List: icon, name, method and action badges, pattern, switch and delete.
class BlockRuleRow : public RuleRowFrame {
    Q_OBJECT

public:
    BlockRuleRow(const BlockRule& rule, QWidget* parent = nullptr);

    const BlockRule& rule() const { return rule_; }
    // The action badge's text: the code in decimal, or "Drop" for a request failed as a network error.
    static QString actionBadgeText(const BlockRule::BlockAction& action);
    static QColor actionBadgeColor(const BlockRule::BlockAction& action);

    RuleIconTile* icon() const { return icon_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* methodLabel() const { return method_; } // null without a method
    QLabel* actionLabel() const { return action_; }
    QLabel* patternLabel() const { return pattern_; }
    RuleSwitch* enabledSwitch() const { return switch_; }
    QToolButton* deleteButton() const { return delete_; }
    qreal textOpacity() const;
    // The delete button's strength: 0.6 while hovered or selected, 0.25 otherwise.
    qreal deleteOpacity() const;
    // "Edit Rule…" and "Remove Rule"; the caller owns the menu.
    QMenu* contextMenu();

signals:
    void toggleRequested(const QString& id);
    void deleteRequested(const QString& id);
    void editRequested(const BlockRule& rule);
    void removeRequested(const QString& id);

private:
    void refreshDeleteButton();

    BlockRule rule_;
    RuleIconTile* icon_;
    QLabel* name_;
    QLabel* method_ = nullptr;
    QLabel* action_;
    QLabel* pattern_;
    RuleSwitch* switch_;
    QToolButton* delete_;
};
