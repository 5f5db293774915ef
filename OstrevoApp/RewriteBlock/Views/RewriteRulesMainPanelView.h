#pragma once

#include "RewriteBlock/RewriteRulesManager.h"
#include "RewriteBlock/Views/RewriteRuleEditView.h"
#include "RewriteBlock/Views/RuleListPanel.h"

#include <QPointer>

class RewriteRuleRow;

// The Rewrite Rules section: every rewrite rule of the store with its change summary, with add, edit,
// switch, enable or disable all, and remove. Keeps only view state; every change goes through the store.
class RewriteRulesMainPanelView : public RuleListPanel {
    Q_OBJECT

public:
    explicit RewriteRulesMainPanelView(RewriteRulesManager& manager, QWidget* parent = nullptr);

    // The rows made so far (those in view and a few ahead), in list order.
    QList<RewriteRuleRow*> rows() const;
    const std::optional<RewriteRule>& editingRule() const { return editingRule_; }
    RewriteRuleEditView* addSheet() const { return addSheet_; }
    RewriteRuleEditView* editSheet() const { return editSheet_; }

    void showAdd();
    void editRule(const RewriteRule& rule);
    // The row's delete button: removes every rule with the id, saves, and drops the selection it held.
    void deleteRule(const QString& id);
    // "Remove Rule": the same removal; the selection stays as it was.
    void removeRule(const QString& id);

private:
    void rebuild();

    RewriteRulesManager& manager_;
    QList<RewriteRule> shownRules_;
    std::optional<RewriteRule> editingRule_;
    QPointer<RewriteRuleEditView> addSheet_;
    QPointer<RewriteRuleEditView> editSheet_;
};
