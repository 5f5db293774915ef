#include "Inspector/Views/EditableHeaderRows.h"

#include "Inspector/Views/EditableHeaderField.h"
#include "Widgets/HeadersKeyValueTableView.h"
#include "Widgets/PillButton.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

EditableHeaderRows::EditableHeaderRows(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    rows_ = new QWidget(this);
    auto* rowsLayout = new QVBoxLayout(rows_);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    column->addWidget(rows_);
    auto* add = new PillButton(QStringLiteral("Add Header"), PillButtonStyle::Role::plain, this);
    add->setObjectName(QStringLiteral("addHeader"));
    add->setSymbol(QStringLiteral("plus"));
    auto* addRow = new QHBoxLayout;
    addRow->setContentsMargins(16, 10, 16, 0);
    addRow->addWidget(add);
    addRow->addStretch(1);
    column->addLayout(addRow);
    connect(add, &QPushButton::clicked, this, &EditableHeaderRows::addRequested);
}

void EditableHeaderRows::showRows(const QList<HeaderPair>& pairs) {
    QStringList names;
    for (const HeaderPair& pair : pairs) {
        names << pair.first;
    }
    if (names != shownNames_) {
        rebuild(pairs);
        return;
    }
    for (const HeaderPair& pair : pairs) {
        fields_.value(pair.first)->showValue(pair.second);
    }
}

void EditableHeaderRows::rebuild(const QList<HeaderPair>& pairs) {
    // Rows go later: the field whose edit caused this rebuild is still inside its signal.
    for (QWidget* old : rows_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    fields_.clear();
    shownNames_.clear();
    int position = 0;
    for (const HeaderPair& pair : pairs) {
        auto* field = new EditableHeaderField(pair.second, rows_);
        const QString name = pair.first;
        connect(field, &EditableHeaderField::validValueEdited, this,
                [this, name](const QString& value) { emit valueEdited(name, value); });
        fields_.insert(name, field);
        shownNames_ << name;
        rows_->layout()->addWidget(HeadersKeyValueTableView::row(name, field, position++, false, rows_));
    }
}
