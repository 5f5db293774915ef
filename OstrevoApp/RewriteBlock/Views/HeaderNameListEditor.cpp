#include "RewriteBlock/Views/HeaderNameListEditor.h"

#include "RewriteBlock/RewriteRuleForm.h"
#include "RewriteBlock/Views/RewriteFormStyle.h"
#include "RewriteBlock/Views/RuleListButtons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

HeaderNameListEditor::HeaderNameListEditor(const QString& title, QStringList* names, QWidget* parent)
    : QWidget(parent), names_(names) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(RewriteFormStyle::fieldLabel(title, this));
    rowsLayout_ = new QVBoxLayout();
    rowsLayout_->setSpacing(6);
    column->addLayout(rowsLayout_);
    add_ = RuleListButtons::addButton(QStringLiteral("Add Header Name"), this);
    column->addWidget(add_, 0, Qt::AlignLeft);
    connect(add_, &QToolButton::clicked, this, &HeaderNameListEditor::addRow);
    rebuild();
}

void HeaderNameListEditor::addRow() {
    names_->append(QString());
    rebuild();
}

void HeaderNameListEditor::removeRow(qsizetype position) {
    if (!RewriteRuleForm::canRemoveRow(names_->size()) || position < 0 || position >= names_->size()) {
        return;
    }
    names_->removeAt(position);
    rebuild();
}

void HeaderNameListEditor::rebuild() {
    for (QWidget* old : std::as_const(rowWidgets_)) {
        rowsLayout_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    rowWidgets_.clear();
    rows_.clear();
    const bool removable = RewriteRuleForm::canRemoveRow(names_->size());
    for (qsizetype position = 0; position < names_->size(); ++position) {
        auto* rowWidget = new QWidget(this);
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        Row parts{
            RewriteFormStyle::monospacedField(QStringLiteral("Header name (e.g. x-powered-by)"), rowWidget),
            RuleListButtons::removeRowButton(rowWidget)};
        parts.name->setText(names_->at(position));
        parts.remove->setEnabled(removable);
        row->addWidget(parts.name, 1);
        row->addWidget(parts.remove);
        connect(parts.name, &QLineEdit::textChanged, this, [this, position](const QString& text) {
            if (position < names_->size()) {
                (*names_)[position] = text;
            }
        });
        connect(parts.remove, &QToolButton::clicked, this, [this, position] { removeRow(position); });
        rowsLayout_->addWidget(rowWidget);
        rowWidgets_ << rowWidget;
        rows_ << parts;
    }
}
