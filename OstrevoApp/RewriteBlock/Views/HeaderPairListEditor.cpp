#include "RewriteBlock/Views/HeaderPairListEditor.h"

#include "RewriteBlock/RewriteRuleForm.h"
#include "RewriteBlock/Views/RewriteFormStyle.h"
#include "RewriteBlock/Views/RuleListButtons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

HeaderPairListEditor::HeaderPairListEditor(const QString& title, const QString& help,
                                           QList<RewriteHeaderPair>* pairs, QWidget* parent)
    : QWidget(parent), pairs_(pairs) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(RewriteFormStyle::fieldLabel(title, this));
    titles->addWidget(RewriteFormStyle::helpLabel(help, this));
    column->addLayout(titles);
    rowsLayout_ = new QVBoxLayout();
    rowsLayout_->setSpacing(6);
    column->addLayout(rowsLayout_);
    add_ = RuleListButtons::addButton(QStringLiteral("Add Header"), this);
    column->addWidget(add_, 0, Qt::AlignLeft);
    connect(add_, &QToolButton::clicked, this, &HeaderPairListEditor::addRow);
    rebuild();
}

void HeaderPairListEditor::addRow() {
    pairs_->append(RewriteHeaderPair::make());
    rebuild();
}

void HeaderPairListEditor::removeRow(const QString& id) {
    if (!RewriteRuleForm::canRemoveRow(pairs_->size())) {
        return;
    }
    pairs_->removeIf([&](const RewriteHeaderPair& pair) { return pair.id == id; });
    rebuild();
}

void HeaderPairListEditor::rebuild() {
    for (QWidget* old : std::as_const(rowWidgets_)) {
        rowsLayout_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    rowWidgets_.clear();
    rows_.clear();
    const bool removable = RewriteRuleForm::canRemoveRow(pairs_->size());
    for (const RewriteHeaderPair& pair : std::as_const(*pairs_)) {
        auto* rowWidget = new QWidget(this);
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        Row parts{RewriteFormStyle::monospacedField(QStringLiteral("Name"), rowWidget),
                  RewriteFormStyle::monospacedField(QStringLiteral("Value"), rowWidget),
                  RuleListButtons::removeRowButton(rowWidget)};
        parts.name->setText(pair.name);
        parts.value->setText(pair.value);
        parts.remove->setEnabled(removable);
        row->addWidget(parts.name, 1);
        row->addWidget(parts.value, 1);
        row->addWidget(parts.remove);
        const QString id = pair.id;
        auto edit = [this, id](const std::function<void(RewriteHeaderPair&)>& change) {
            for (RewriteHeaderPair& stored : *pairs_) {
                if (stored.id == id) {
                    change(stored);
                    return;
                }
            }
        };
        connect(parts.name, &QLineEdit::textChanged, this,
                [edit](const QString& text) { edit([&](RewriteHeaderPair& p) { p.name = text; }); });
        connect(parts.value, &QLineEdit::textChanged, this,
                [edit](const QString& text) { edit([&](RewriteHeaderPair& p) { p.value = text; }); });
        connect(parts.remove, &QToolButton::clicked, this, [this, id] { removeRow(id); });
        rowsLayout_->addWidget(rowWidget);
        rowWidgets_ << rowWidget;
        rows_ << parts;
    }
}
