#pragma once

#include "Breakpoints/BreakpointRule.h"

#include <QWidget>

class BreakpointsMainPanelView;
class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QToolButton;

// One rule of the Breakpoints panel: icon, name with its badges and summary, switch and remove button. A
// click selects it, the pointer highlights it, and its context menu edits, switches or removes it.
class BreakpointRuleCard : public QWidget {
    Q_OBJECT

public:
    BreakpointRuleCard(const BreakpointRule& rule, BreakpointsMainPanelView& panel,
                       QWidget* parent = nullptr);

    const BreakpointRule& rule() const { return rule_; }
    QAbstractButton* enableSwitch() const { return switch_; }
    QToolButton* removeButton() const { return remove_; }
    // The texts of the name row, left to right ("REQ", "GET", "·", summary...).
    QStringList nameRowTexts() const;
    // Fill opacity of the card and of its remove symbol, as drawn now.
    double fillOpacity() const;
    double removeSymbolOpacity() const;
    // Built fresh each time, as the context menu shows it.
    class QMenu* makeContextMenu();

    void refreshState();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QLabel* makeIcon();
    // The rule's name, its badges, the URL it matches and its body pattern, faded when the rule is off.
    void buildNameRow();
    void addConditionsSummary(QHBoxLayout* names, QLabel* name);
    void addBodyChip(QHBoxLayout* names);
    // The enable switch and the remove button.
    void addControls(QHBoxLayout* row);
    bool isSelected() const;
    bool isHovered() const;

    BreakpointRule rule_;
    BreakpointsMainPanelView& panel_;
    QWidget* nameRow_ = nullptr;
    QAbstractButton* switch_ = nullptr;
    QToolButton* remove_ = nullptr;
};
