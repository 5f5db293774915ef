#pragma once

#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/Views/BlockRuleEditView.h"
#include "RewriteBlock/Views/RuleListPanel.h"

#include <QPointer>

class BlockRuleRow;

// The Block List section: every block rule of the store, with add, edit, switch, enable or disable all,
// and remove. Keeps only view state; every change goes through the store.
class BlockListMainPanelView : public RuleListPanel {
    Q_OBJECT

public:
    explicit BlockListMainPanelView(BlockListManager& manager, QWidget* parent = nullptr);

    // The rows made so far (those in view and a few ahead), in list order.
    QList<BlockRuleRow*> rows() const;
    const std::optional<BlockRule>& editingRule() const { return editingRule_; }
    BlockRuleEditView* addSheet() const { return addSheet_; }
    BlockRuleEditView* editSheet() const { return editSheet_; }

    void showAdd();
    void editRule(const BlockRule& rule);
    // The row's delete button: removes every rule with the id, saves, and drops the selection it held.
    void deleteRule(const QString& id);
    // "Remove Rule": the same removal; the selection stays as it was.
    void removeRule(const QString& id);

private:
    void rebuild();

    BlockListManager& manager_;
    QList<BlockRule> shownRules_;
    std::optional<BlockRule> editingRule_;
    QPointer<BlockRuleEditView> addSheet_;
    QPointer<BlockRuleEditView> editSheet_;
};
