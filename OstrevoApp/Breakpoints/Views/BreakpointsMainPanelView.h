#pragma once

#include "Breakpoints/BreakpointRule.h"
#include "Breakpoints/Views/BreakpointRuleEditView.h"
#include "Widgets/RailPanelFrame.h"

#include <QPointer>

#include <optional>

class BreakpointBridge;
class BreakpointRuleCard;
class BreakpointRuleEditView;
class QLabel;
class QPushButton;

// The Breakpoints section: the core's breakpoint rules as cards, with adding, editing, switching on and off
// (one or all), selecting and removing. It keeps no rules of its own; every change goes to the core and the
// cards follow the list the core reports back. Cards are made as they scroll into view.
class BreakpointsMainPanelView : public RailPanelFrame {
    Q_OBJECT

public:
    // The header's change when a selection is set or cleared, and a row's change of selection.
    static constexpr int headerChangeMs = RailPanelHeader::trashTransitionMs;
    static constexpr int rowSelectionMs = 150;

    explicit BreakpointsMainPanelView(BreakpointBridge& bridge, QWidget* parent = nullptr);

    // "3 rules, 2 active"; empty without rules.
    static QString countsText(const QList<BreakpointRule>& rules);
    // URL pattern, else host; then "status N"; joined by "  ·  ".
    static QString conditionsSummary(const BreakpointRule& rule);

    std::optional<BreakpointRule> selectedRule() const;
    const std::optional<QString>& selectedRuleId() const { return selectedRuleId_; }
    const std::optional<QString>& hoveredRuleId() const { return hoveredRuleId_; }

    void setAllEnabled(bool enabled);
    void setRuleEnabled(const BreakpointRule& rule, bool enabled);
    void deleteSelectedRule();
    void removeRule(const BreakpointRule& rule);
    void toggleSelection(const BreakpointRule& rule);
    void setHoveredRuleId(const std::optional<QString>& id);
    void showAddRule();
    void editRule(const BreakpointRule& rule);

    // For tests and screenshots.
    QLabel* countsLabel() const;
    QPushButton* enableAllButton() const;
    QPushButton* addRuleButton() const;
    QPushButton* deleteSelectedButton() const;
    bool showsEmptyState() const { return isShowingEmptyState(); }
    // The cards made so far (those in view and a few ahead), in list order.
    QList<BreakpointRuleCard*> cards() const;
    BreakpointRuleEditView* openSheet() const { return sheet_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    BreakpointBridge& bridge_;
    std::optional<QString> selectedRuleId_;
    std::optional<QString> hoveredRuleId_;
    QList<BreakpointRule> shownRules_;
    QPointer<BreakpointRuleEditView> sheet_;
};
