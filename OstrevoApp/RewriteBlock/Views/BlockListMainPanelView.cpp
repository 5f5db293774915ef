#include "RewriteBlock/Views/BlockListMainPanelView.h"

#include "RewriteBlock/Views/BlockRuleEditView.h"
#include "RewriteBlock/Views/BlockRuleRow.h"
#include "RewriteBlock/Views/RuleSymbols.h"
#include "Widgets/SheetBackdrop.h"

namespace {

RailPanelFrame::Looks looks() {
    RailPanelFrame::Looks looks;
    looks.header.title = QStringLiteral("Block List");
    looks.header.addToolTip = QStringLiteral("Block a URL pattern");
    looks.empty.symbol = QStringLiteral("slash.circle");
    looks.empty.paintSymbol = &ruleSymbolPixmap;
    looks.empty.title = QStringLiteral("No block rules");
    looks.empty.message =
        QStringLiteral("Block analytics, ads, or noisy endpoints\nso they don't clutter your traffic list.");
    looks.empty.tip = QStringLiteral("Tip: right-click any traffic row to add a block rule for that host.");
    return looks;
}

} // namespace

BlockListMainPanelView::BlockListMainPanelView(BlockListManager& manager, QWidget* parent)
    : RuleListPanel(looks(), parent), manager_(manager) {
    connect(header(), &RailPanelHeader::setAllEnabledRequested, this,
            [this](bool enabled) { manager_.setAllEnabled(enabled); });
    connect(this, &RailPanelFrame::addRequested, this, &BlockListMainPanelView::showAdd);
    connect(&manager_, &BlockListManager::rulesChanged, this, &BlockListMainPanelView::rebuild);
    rebuild();
}

QList<BlockRuleRow*> BlockListMainPanelView::rows() const {
    QList<BlockRuleRow*> out;
    for (RuleRowFrame* frame : rowFrames()) {
        out << static_cast<BlockRuleRow*>(frame);
    }
    return out;
}

void BlockListMainPanelView::rebuild() {
    // Rows are made from this copy as they scroll into view.
    shownRules_ = manager_.rules();
    QList<QString> ids;
    qsizetype active = 0;
    for (const BlockRule& rule : std::as_const(shownRules_)) {
        ids.append(rule.id);
        active += rule.isEnabled ? 1 : 0;
    }
    setRuleRows(ids, active, [this](qsizetype index) -> RuleRowFrame* {
        auto* row = new BlockRuleRow(shownRules_.at(index), rowParent());
        connect(row, &BlockRuleRow::toggleRequested, this, [this](const QString& id) { manager_.toggle(id); });
        connect(row, &BlockRuleRow::deleteRequested, this, &BlockListMainPanelView::deleteRule);
        connect(row, &BlockRuleRow::removeRequested, this, &BlockListMainPanelView::removeRule);
        connect(row, &BlockRuleRow::editRequested, this, &BlockListMainPanelView::editRule);
        return row;
    });
}

void BlockListMainPanelView::showAdd() {
    if (addSheet_) {
        return;
    }
    addSheet_ = new BlockRuleEditView(std::nullopt, QString(), QString(), manager_, window());
    SheetBackdrop::present(addSheet_);
}

void BlockListMainPanelView::editRule(const BlockRule& rule) {
    if (editSheet_) {
        editSheet_->close();
    }
    editingRule_ = rule;
    auto* sheet = new BlockRuleEditView(rule, rule.name, rule.urlPattern, manager_, window());
    editSheet_ = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (editSheet_ == sheet) {
            editingRule_.reset();
        }
    });
    SheetBackdrop::present(sheet);
}

void BlockListMainPanelView::deleteRule(const QString& id) {
    manager_.remove(id);
    clearSelectionIf(id);
}

void BlockListMainPanelView::removeRule(const QString& id) {
    manager_.remove(id);
}
