#include "Inspector/Views/EditableHeaderRows.h"

#include "Inspector/Views/EditableHeaderField.h"
#include "Widgets/HeadersKeyValueTableView.h"
#include "Widgets/LazyHeaderRows.h"
#include "Widgets/PillButton.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

EditableHeaderRows::EditableHeaderRows(QScrollArea* area, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    rows_ = new LazyHeaderRows(
        {}, area,
        [this](int index, const HeaderPair& pair, QWidget* parent) { return makeRow(index, pair, parent); },
        true, this);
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

namespace {

EditableHeaderField* fieldOf(QWidget* row) {
    return static_cast<EditableHeaderField*>(row->focusProxy());
}

} // namespace

QWidget* EditableHeaderRows::makeRow(int index, const HeaderPair& pair, QWidget* parent) {
    auto* field = new EditableHeaderField(pair.second, parent);
    const QString name = pair.first;
    connect(field, &EditableHeaderField::validValueEdited, this,
            [this, name](const QString& value) { emit valueEdited(name, value); });
    QWidget* row = HeadersKeyValueTableView::row(name, field, index, false, parent);
    row->setFocusProxy(field);
    return row;
}

void EditableHeaderRows::showRows(const QList<HeaderPair>& pairs) {
    const LazyHeaderRows::Pairs& shown = rows_->pairs();
    const bool sameNames =
        shown.size() == pairs.size() &&
        std::equal(pairs.begin(), pairs.end(), shown.begin(),
                   [](const HeaderPair& a, const HeaderPair& b) { return a.first == b.first; });
    if (!sameNames) {
        rows_->setPairs(pairs);
        return;
    }
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        if (shown.at(i).second != pairs.at(i).second) {
            rows_->setValue(i, pairs.at(i).second);
        }
    }
    // Every row made hears the value, also one whose field holds a text never written (line breaks).
    for (const int index : rows_->builtRows()) {
        fieldOf(rows_->builtRow(index))->showValue(pairs.at(index).second);
    }
}

EditableHeaderField* EditableHeaderRows::field(const QString& name) const {
    for (const int index : rows_->builtRows()) {
        if (rows_->pairs().at(index).first == name) {
            return fieldOf(rows_->builtRow(index));
        }
    }
    return nullptr;
}
