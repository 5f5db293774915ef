#include "Breakpoints/Views/BreakpointsMainPanelView.h"

#include "Breakpoints/BreakpointBridge.h"
#include "Breakpoints/Views/BreakpointRuleCard.h"
#include "Breakpoints/Views/BreakpointRuleEditView.h"
#include "Widgets/CrossFade.h"
#include "Widgets/PillButton.h"
#include "Widgets/RailPanelHeader.h"
#include "Widgets/SheetBackdrop.h"

#include <QLabel>
#include <QScrollArea>

#include <algorithm>
#include <functional>

namespace {

RailPanelFrame::Looks looks() {
    RailPanelFrame::Looks looks;
    looks.header.title = QStringLiteral("Breakpoints");
    looks.header.addToolTip = QStringLiteral("Create a breakpoint rule");
    looks.header.trashToolTip = QStringLiteral("Delete selected rule");
    looks.empty.symbol = QStringLiteral("stop.circle");
    looks.empty.title = QStringLiteral("No breakpoint rules");
    looks.empty.message = QStringLiteral(
        "Pause traffic to inspect and edit requests\nor responses before they reach the client.");
    looks.empty.tip = QStringLiteral("Tip: right-click any traffic row to add a breakpoint for that URL.");
    return looks;
}

} // namespace

BreakpointsMainPanelView::BreakpointsMainPanelView(BreakpointBridge& bridge, QWidget* parent)
    : RailPanelFrame(looks(), parent), bridge_(bridge) {
    setObjectName(QStringLiteral("BreakpointsMainPanelView"));
    header()->titleLabel()->setObjectName(QStringLiteral("panelTitle"));
    header()->countsLabel()->setObjectName(QStringLiteral("ruleCounts"));
    header()->toggleAllButton()->setObjectName(QStringLiteral("enableAllButton"));
    header()->addButton()->setObjectName(QStringLiteral("addRuleButton"));
    header()->trashButton()->setObjectName(QStringLiteral("deleteSelectedButton"));
    emptyState()->setObjectName(QStringLiteral("emptyState"));
    emptyState()->titleLabel()->setObjectName(QStringLiteral("emptyHeadline"));
    emptyState()->messageLabel()->setObjectName(QStringLiteral("emptySubtitle"));
    emptyState()->addButton()->setObjectName(QStringLiteral("emptyAddRuleButton"));
    emptyState()->tipLabel()->setObjectName(QStringLiteral("emptyTip"));
    rowScrollArea()->setObjectName(QStringLiteral("ruleList"));
    connect(header(), &RailPanelHeader::setAllEnabledRequested, this,
            &BreakpointsMainPanelView::setAllEnabled);
    connect(header(), &RailPanelHeader::trashRequested, this, &BreakpointsMainPanelView::deleteSelectedRule);
    connect(this, &RailPanelFrame::addRequested, this, &BreakpointsMainPanelView::showAddRule);
    connect(&bridge_, &BreakpointBridge::rulesChanged, this, &BreakpointsMainPanelView::refresh);
    refresh();
}

QLabel* BreakpointsMainPanelView::countsLabel() const {
    return header()->countsLabel();
}

QPushButton* BreakpointsMainPanelView::enableAllButton() const {
    return header()->toggleAllButton();
}

QPushButton* BreakpointsMainPanelView::addRuleButton() const {
    return header()->addButton();
}

QPushButton* BreakpointsMainPanelView::deleteSelectedButton() const {
    return header()->trashButton();
}

QString BreakpointsMainPanelView::countsText(const QList<BreakpointRule>& rules) {
    if (rules.isEmpty()) {
        return {};
    }
    const auto active =
        std::count_if(rules.cbegin(), rules.cend(), [](const auto& r) { return r.isEnabled; });
    return RailPanelHeader::countsText(rules.size(), active, QStringLiteral("rule"));
}

QString BreakpointsMainPanelView::conditionsSummary(const BreakpointRule& rule) {
    const BreakpointConditions& c = rule.conditions;
    QStringList parts;
    if (c.urlPattern && !c.urlPattern->isEmpty()) {
        parts.append(*c.urlPattern);
    }
    if (c.host && !c.host->isEmpty() && !c.urlPattern) {
        parts.append(*c.host);
    }
    if (c.statusCode) {
        parts.append(QStringLiteral("status ") + QString::number(*c.statusCode));
    }
    return parts.join(QStringLiteral("  \u00B7  "));
}

std::optional<BreakpointRule> BreakpointsMainPanelView::selectedRule() const {
    if (!selectedRuleId_) {
        return std::nullopt;
    }
    for (const auto& rule : bridge_.rules()) {
        if (rule.id == *selectedRuleId_) {
            return rule;
        }
    }
    return std::nullopt;
}

void BreakpointsMainPanelView::setAllEnabled(bool enabled) {
    bridge_.setAllEnabled(enabled);
}

void BreakpointsMainPanelView::setRuleEnabled(const BreakpointRule& rule, bool enabled) {
    BreakpointRule changed = rule;
    changed.isEnabled = enabled;
    bridge_.addRule(changed);
}

void BreakpointsMainPanelView::deleteSelectedRule() {
    if (!selectedRuleId_) {
        return;
    }
    removeBreakpointRuleFromCore(*selectedRuleId_);
    selectedRuleId_.reset();
    refresh();
}

void BreakpointsMainPanelView::removeRule(const BreakpointRule& rule) {
    removeBreakpointRuleFromCore(rule.id);
    if (selectedRuleId_ == rule.id) {
        selectedRuleId_.reset();
        refresh();
    }
}

void BreakpointsMainPanelView::toggleSelection(const BreakpointRule& rule) {
    const std::optional<QString> before = selectedRuleId_;
    const std::optional<QString> after =
        selectedRuleId_ == rule.id ? std::nullopt : std::optional<QString>(rule.id);
    // Each fading card is captured with its old look before the selection changes: the fades nest, the
    // innermost one makes the change.
    std::function<void()> change = [this, after] {
        selectedRuleId_ = after;
        for (BreakpointRuleCard* card : cards()) {
            card->refreshState();
        }
    };
    for (BreakpointRuleCard* card : cards()) {
        const QString id = card->rule().id;
        if (id == before || id == after) {
            change = [card, change] { CrossFade::run(card, rowSelectionMs, change); };
        }
    }
    change();
    header()->setTrashShown(selectedRule().has_value());
}

void BreakpointsMainPanelView::setHoveredRuleId(const std::optional<QString>& id) {
    hoveredRuleId_ = id;
    for (BreakpointRuleCard* card : cards()) {
        card->refreshState();
    }
}

void BreakpointsMainPanelView::showAddRule() {
    if (sheet_) {
        return;
    }
    sheet_ = new BreakpointRuleEditView(std::nullopt, bridge_, window());
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    SheetBackdrop::present(sheet_);
}

void BreakpointsMainPanelView::editRule(const BreakpointRule& rule) {
    if (sheet_) {
        return;
    }
    sheet_ = new BreakpointRuleEditView(rule, bridge_, window());
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    SheetBackdrop::present(sheet_);
}

QList<BreakpointRuleCard*> BreakpointsMainPanelView::cards() const {
    QList<BreakpointRuleCard*> out;
    for (QWidget* row : builtRows()) {
        out << static_cast<BreakpointRuleCard*>(row);
    }
    return out;
}

void BreakpointsMainPanelView::showEvent(QShowEvent* event) {
    RailPanelFrame::showEvent(event);
    bridge_.reloadRules();
}

void BreakpointsMainPanelView::refresh() {
    const QList<BreakpointRule>& rules = bridge_.rules();
    header()->setTrashShown(selectedRule().has_value());
    if (rules == shownRules_) {
        for (BreakpointRuleCard* card : cards()) {
            card->refreshState();
        }
        return;
    }
    // Cards are rebuilt only for a new list; a card whose button is being clicked stays alive meanwhile.
    shownRules_ = rules;
    const auto active =
        std::count_if(rules.cbegin(), rules.cend(), [](const BreakpointRule& r) { return r.isEnabled; });
    setLazyRows(rules.size(), active, [this](qsizetype index) -> QWidget* {
        return new BreakpointRuleCard(shownRules_.at(index), *this, rowParent());
    });
}
