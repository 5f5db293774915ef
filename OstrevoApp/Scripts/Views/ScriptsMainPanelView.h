#pragma once

#include "Scripts/ScriptRule.h"
#include "Widgets/RailPanelFrame.h"

#include <QPointer>

#include <optional>

class ScriptRuleEditView;
class ScriptRuleRow;
class ScriptRulesManager;

// The main window's Scripts panel: every script rule with its switch, the counts, Enable All / Disable All,
// and the add and edit sheets. It owns no rules; every change goes through the store.
class ScriptsMainPanelView : public RailPanelFrame {
    Q_OBJECT

public:
    explicit ScriptsMainPanelView(ScriptRulesManager& manager, QWidget* parent = nullptr);

    // The rows made so far (those in view and a few ahead), in list order.
    QList<ScriptRuleRow*> rows() const;
    ScriptRuleEditView* addSheet() const;
    ScriptRuleEditView* editSheet() const;
    const std::optional<ScriptRule>& editingRule() const { return editingRule_; }
    const std::optional<QString>& hoveredRuleId() const { return hoveredRuleId_; }

    // Writes isEnabled of every rule in place, one change per rule; cached scripts stay.
    void setAllEnabled(bool enabled);
    void showAddRule();
    void showEditRule(const ScriptRule& rule);

private:
    void rebuild();
    void setHoveredRuleId(const std::optional<QString>& id);

    ScriptRulesManager& manager_;
    std::optional<ScriptRule> editingRule_;
    std::optional<QString> hoveredRuleId_;
    QList<ScriptRule> shownRules_;
    QPointer<ScriptRuleEditView> addSheet_;
    QPointer<ScriptRuleEditView> editSheet_;
};
