#include "RewriteBlock/Views/RewriteRulesMainPanelView.h"

#include "RewriteBlock/Views/RewriteRuleEditView.h"
#include "RewriteBlock/Views/RewriteRuleRow.h"
#include "RewriteBlock/Views/RuleSymbols.h"
#include "Widgets/SheetBackdrop.h"

namespace {

RailPanelFrame::Looks looks() {
    RailPanelFrame::Looks looks;
    looks.header.title = QStringLiteral("Rewrite Rules");
    looks.header.addToolTip = QStringLiteral("Create a rewrite rule");
    looks.empty.symbol = QStringLiteral("arrow.triangle.2.circlepath");
    looks.empty.paintSymbol = &ruleSymbolPixmap;
    looks.empty.title = QStringLiteral("No rewrite rules");
    looks.empty.message = QStringLiteral(
        "Automatically modify request or response\nheaders and bodies \u2014 without pausing traffic.");
    looks.empty.tip = QStringLiteral(
        "Tip: great for injecting auth headers, removing CORS blocks, or mocking status codes.");
    return looks;
}

} // namespace

RewriteRulesMainPanelView::RewriteRulesMainPanelView(RewriteRulesManager& manager, QWidget* parent)
    : RuleListPanel(looks(), parent), manager_(manager) {
    connect(header(), &RailPanelHeader::setAllEnabledRequested, this,
            [this](bool enabled) { manager_.setAllEnabled(enabled); });
    connect(this, &RailPanelFrame::addRequested, this, &RewriteRulesMainPanelView::showAdd);
    connect(&manager_, &RewriteRulesManager::rulesChanged, this, &RewriteRulesMainPanelView::rebuild);
    rebuild();
}

QList<RewriteRuleRow*> RewriteRulesMainPanelView::rows() const {
    QList<RewriteRuleRow*> out;
    for (RuleRowFrame* frame : rowFrames()) {
        out << static_cast<RewriteRuleRow*>(frame);
    }
    return out;
}

void RewriteRulesMainPanelView::rebuild() {
    // Rows are made from this copy as they scroll into view.
    shownRules_ = manager_.rules();
    QList<QString> ids;
    qsizetype active = 0;
    for (const RewriteRule& rule : std::as_const(shownRules_)) {
        ids.append(rule.id);
        active += rule.isEnabled ? 1 : 0;
    }
    setRuleRows(ids, active, [this](qsizetype index) -> RuleRowFrame* {
        auto* row = new RewriteRuleRow(shownRules_.at(index), rowParent());
        connect(row, &RewriteRuleRow::toggleRequested, this, [this](const QString& id) { manager_.toggle(id); });
        connect(row, &RewriteRuleRow::deleteRequested, this, &RewriteRulesMainPanelView::deleteRule);
        connect(row, &RewriteRuleRow::removeRequested, this, &RewriteRulesMainPanelView::removeRule);
        connect(row, &RewriteRuleRow::editRequested, this, &RewriteRulesMainPanelView::editRule);
        return row;
    });
}

void RewriteRulesMainPanelView::showAdd() {
    if (addSheet_) {
        return;
    }
    addSheet_ = new RewriteRuleEditView(RewriteRuleForm(), manager_, window());
    SheetBackdrop::present(addSheet_);
}

void RewriteRulesMainPanelView::editRule(const RewriteRule& rule) {
    if (editSheet_) {
        editSheet_->close();
    }
    editingRule_ = rule;
    auto* sheet = new RewriteRuleEditView(RewriteRuleForm(rule), manager_, window());
    editSheet_ = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (editSheet_ == sheet) {
            editingRule_.reset();
        }
    });
    SheetBackdrop::present(sheet);
}

void RewriteRulesMainPanelView::deleteRule(const QString& id) {
    manager_.remove(id);
    clearSelectionIf(id);
}

void RewriteRulesMainPanelView::removeRule(const QString& id) {
    manager_.remove(id);
}
