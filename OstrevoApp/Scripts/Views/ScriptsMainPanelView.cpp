#include "Scripts/Views/ScriptsMainPanelView.h"

#include "Scripts/ScriptRuleProblems.h"
#include "Scripts/ScriptRulesManager.h"
#include "Scripts/Views/ScriptRuleEditView.h"
#include "Scripts/Views/ScriptRuleRow.h"
#include "Widgets/PillButton.h"
#include "Widgets/SheetBackdrop.h"

#include <QLabel>

#include <algorithm>

namespace {

RailPanelFrame::Looks looks() {
    RailPanelFrame::Looks looks;
    looks.header.title = QStringLiteral("Scripts");
    looks.header.addText = QStringLiteral("Add Rule");
    looks.header.addToolTip = QStringLiteral("Create a new script rule");
    looks.header.spacing = 10;
    looks.empty.symbol = QStringLiteral("chevron.left.forwardslash.chevron.right");
    looks.empty.title = QStringLiteral("No scripts");
    looks.empty.message =
        QStringLiteral("Add a script to inspect or modify HTTP responses\nbefore they reach the client.");
    looks.empty.addText = looks.header.addText;
    looks.empty.addToolTip = looks.header.addToolTip;
    looks.verticalScrollBar = Qt::ScrollBarAlwaysOn;
    return looks;
}

} // namespace

ScriptsMainPanelView::ScriptsMainPanelView(ScriptRulesManager& manager, QWidget* parent)
    : RailPanelFrame(looks(), parent), manager_(manager) {
    setObjectName(QStringLiteral("scriptsPanel"));
    header()->titleLabel()->setObjectName(QStringLiteral("scriptsTitle"));
    header()->countsLabel()->setObjectName(QStringLiteral("scriptsCounts"));
    header()->toggleAllButton()->setObjectName(QStringLiteral("toggleAllButton"));
    header()->addButton()->setObjectName(QStringLiteral("addScriptButton"));
    emptyState()->setObjectName(QStringLiteral("scriptsEmptyState"));
    emptyState()->titleLabel()->setObjectName(QStringLiteral("scriptsEmptyTitle"));
    emptyState()->messageLabel()->setObjectName(QStringLiteral("scriptsEmptyMessage"));
    emptyState()->addButton()->setObjectName(QStringLiteral("emptyAddScriptButton"));
    connect(header(), &RailPanelHeader::setAllEnabledRequested, this, &ScriptsMainPanelView::setAllEnabled);
    connect(this, &RailPanelFrame::addRequested, this, &ScriptsMainPanelView::showAddRule);
    connect(&manager_, &ScriptRulesManager::rulesChanged, this, &ScriptsMainPanelView::rebuild);
    connect(&manager_.problems(), &ScriptRuleProblems::changed, this, &ScriptsMainPanelView::rebuild);
    rebuild();
}

ScriptRuleEditView* ScriptsMainPanelView::addSheet() const {
    return addSheet_;
}

ScriptRuleEditView* ScriptsMainPanelView::editSheet() const {
    return editSheet_;
}

QList<ScriptRuleRow*> ScriptsMainPanelView::rows() const {
    QList<ScriptRuleRow*> out;
    for (QWidget* row : builtRows()) {
        out << static_cast<ScriptRuleRow*>(row);
    }
    return out;
}

void ScriptsMainPanelView::rebuild() {
    // Rows are made from this copy as they scroll into view.
    shownRules_ = manager_.rules();
    const auto active = std::count_if(shownRules_.cbegin(), shownRules_.cend(),
                                      [](const ScriptRule& rule) { return rule.isEnabled; });
    setLazyRows(shownRules_.size(), active, [this](qsizetype index) -> QWidget* {
        const ScriptRule& rule = shownRules_.at(index);
        auto* row = new ScriptRuleRow(rule, manager_.problems().problem(rule.id), rowParent());
        row->setHovered(hoveredRuleId_ && *hoveredRuleId_ == rule.id);
        connect(row, &ScriptRuleRow::hoverChanged, this, [this](const QString& id, bool hovered) {
            if (hovered) {
                setHoveredRuleId(id);
            } else if (hoveredRuleId_ == id) {
                setHoveredRuleId(std::nullopt);
            }
        });
        connect(row, &ScriptRuleRow::enabledChanged, this, [this](const ScriptRule& changed, bool enabled) {
            ScriptRule copy = changed;
            copy.isEnabled = enabled;
            manager_.update(copy);
        });
        connect(row, &ScriptRuleRow::deleteRequested, this,
                [this](const ScriptRule& removed) { manager_.deleteRule(removed); });
        connect(row, &ScriptRuleRow::editRequested, this, &ScriptsMainPanelView::showEditRule);
        return row;
    });
}

void ScriptsMainPanelView::setHoveredRuleId(const std::optional<QString>& id) {
    hoveredRuleId_ = id;
    for (ScriptRuleRow* row : rows()) {
        row->setHovered(id && *id == row->rule().id);
    }
}

void ScriptsMainPanelView::setAllEnabled(bool enabled) {
    const qsizetype count = manager_.rules().size();
    for (qsizetype i = 0; i < count; ++i) {
        manager_.setEnabledAt(i, enabled);
    }
}

void ScriptsMainPanelView::showAddRule() {
    if (addSheet_) {
        return;
    }
    addSheet_ = new ScriptRuleEditView(std::nullopt, manager_, this);
    addSheet_->setAttribute(Qt::WA_DeleteOnClose);
    SheetBackdrop::present(addSheet_);
}

void ScriptsMainPanelView::showEditRule(const ScriptRule& rule) {
    if (editSheet_) {
        editSheet_->close();
    }
    editingRule_ = rule;
    editSheet_ = new ScriptRuleEditView(rule, manager_, this);
    editSheet_->setAttribute(Qt::WA_DeleteOnClose);
    ScriptRuleEditView* sheet = editSheet_;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (editSheet_ == sheet || !editSheet_) {
            editingRule_.reset();
        }
    });
    SheetBackdrop::present(sheet);
}
