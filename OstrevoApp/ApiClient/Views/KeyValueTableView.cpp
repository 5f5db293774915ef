#include "ApiClient/Views/KeyValueTableView.h"

#include "ApiClient/Views/ApiClientStyle.h"
#include "Widgets/OverlayScrollBar.h"
#include "Widgets/SymbolIcons.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace {

constexpr double disabledOpacity = 0.38;

QFrame* columnDivider() {
    auto* line = new QFrame;
    line->setFixedWidth(1);
    line->setStyleSheet(
        QStringLiteral("background: %1;").arg(ApiClientStyle::css(ApiClientStyle::separatorColor())));
    return line;
}

QLabel* headerLabel(const QString& text) {
    auto* label = new QLabel(text);
    QFont f = ApiClientStyle::font(10, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: %1; padding: 0 8px;")
                             .arg(ApiClientStyle::css(ApiClientStyle::tertiaryColor())));
    label->setMinimumWidth(120);
    return label;
}

QLineEdit* cellField(const QString& text, const QString& placeholder) {
    auto* field = new QLineEdit(text);
    field->setPlaceholderText(placeholder);
    field->setFont(ApiClientStyle::font(12));
    field->setFrame(false);
    field->setMinimumWidth(120);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; padding: 0 8px; }"));
    return field;
}

} // namespace

KeyValueTableView::KeyValueTableView(PostmanTabRef tab, Rows which, QWidget* parent)
    : QWidget(parent), tab_(std::move(tab)), which_(which) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 0);
    outer->setSpacing(0);

    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("kvHeader"));
    header->setFixedHeight(26);
    header->setStyleSheet(QStringLiteral("#kvHeader { background: %1; border: 1px solid %2; }")
                              .arg(ApiClientStyle::css(ApiClientStyle::controlBackground()),
                                   ApiClientStyle::css(ApiClientStyle::separatorColor())));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    headerLayout->addSpacing(36);
    headerLayout->addWidget(columnDivider());
    headerLayout->addWidget(headerLabel(QStringLiteral("KEY")), 1);
    headerLayout->addWidget(columnDivider());
    headerLayout->addWidget(headerLabel(QStringLiteral("VALUE")), 1);
    if (showsTypeColumn()) {
        headerLayout->addWidget(columnDivider());
        auto* type = headerLabel(QStringLiteral("TYPE"));
        type->setFixedWidth(130);
        headerLayout->addWidget(type);
    }
    outer->addWidget(header);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Indicators over the rows, as the platform's own: an empty bar never shows, and rows keep the width
    // that lines them up with the header.
    new OverlayScrollBar(scroll);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("kvContent"));
    content->setStyleSheet(QStringLiteral("#kvContent { background: transparent; }"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(0);
    contentLayout->addLayout(rowsLayout_);

    addRow_ = new QPushButton(QStringLiteral("Add row"));
    addRow_->setIcon(symbolIcon(QStringLiteral("plus"), ApiClientStyle::addBlue(), 12));
    addRow_->setFont(ApiClientStyle::font(12, QFont::Medium));
    addRow_->setFixedHeight(30);
    addRow_->setCursor(Qt::PointingHandCursor);
    addRow_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-top: 1px "
                       "solid %3; text-align: left; padding: 0 12px; }")
            .arg(ApiClientStyle::css(ApiClientStyle::addBlue()),
                 ApiClientStyle::css(ApiClientStyle::addBlue(), 0.05),
                 ApiClientStyle::css(ApiClientStyle::separatorColor())));
    connect(addRow_, &QPushButton::clicked, this, [this] {
        QList<KVRow> list = rows();
        list.append(KVRow());
        write(list);
    });
    contentLayout->addWidget(addRow_);
    contentLayout->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    connect(tab_.get(), &PostmanTabState::changed, this, &KeyValueTableView::sync);
    rebuild();
}

QList<KVRow> KeyValueTableView::rows() const {
    return which_ == Rows::query ? tab_->query() : tab_->headers();
}

void KeyValueTableView::write(const QList<KVRow>& list) {
    if (which_ == Rows::query)
        tab_->setQuery(list);
    else
        tab_->setHeaders(list);
}

void KeyValueTableView::editRow(const QUuid& id, const std::function<void(KVRow&)>& change) {
    QList<KVRow> list = rows();
    for (KVRow& row : list) {
        if (row.id == id) {
            change(row);
            write(list);
            return;
        }
    }
}

// Rows keep their widgets while the list keeps its ids, so a field being typed in keeps its focus.
void KeyValueTableView::sync() {
    const QList<KVRow> list = rows();
    QList<QUuid> ids;
    for (const KVRow& row : list)
        ids.append(row.id);
    if (ids != rowIds_) {
        rebuild();
        return;
    }
    for (int i = 0; i < list.size(); ++i) {
        QLineEdit* key = keyField(i);
        QLineEdit* value = valueField(i);
        if (key->text() != list[i].key)
            key->setText(list[i].key);
        if (value->text() != list[i].value)
            value->setText(list[i].value);
        QCheckBox* box = enabledBox(i);
        if (box->isChecked() != list[i].isEnabled)
            box->setChecked(list[i].isEnabled);
        const double opacity = list[i].isEnabled ? 1.0 : disabledOpacity;
        for (QLineEdit* field : {key, value})
            static_cast<QGraphicsOpacityEffect*>(field->graphicsEffect())->setOpacity(opacity);
    }
}

void KeyValueTableView::rebuild() {
    for (QWidget* w : rowWidgets_) {
        rowsLayout_->removeWidget(w);
        w->hide();
        w->deleteLater();
    }
    rowWidgets_.clear();
    rowIds_.clear();
    const QList<KVRow> list = rows();
    for (int i = 0; i < list.size(); ++i) {
        QWidget* row = makeRow(list[i], i);
        rowsLayout_->addWidget(row);
        rowWidgets_.append(row);
        rowIds_.append(list[i].id);
    }
}

QWidget* KeyValueTableView::makeRow(const KVRow& row, int position) {
    auto* widget = new QFrame;
    widget->setObjectName(QStringLiteral("kvRow"));
    widget->setProperty("shaded", position % 2 == 1);
    widget->setMinimumHeight(32);
    QColor shade = palette().color(QPalette::WindowText);
    widget->setStyleSheet(
        QStringLiteral("#kvRow { background: %1; border: none; border-bottom: 1px solid %2; }")
            .arg(position % 2 == 1 ? ApiClientStyle::css(shade, 0.03) : QStringLiteral("transparent"),
                 ApiClientStyle::css(ApiClientStyle::separatorColor())));
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* box = new QCheckBox;
    box->setObjectName(QStringLiteral("kvEnabled"));
    box->setChecked(row.isEnabled);
    auto* boxCell = new QWidget;
    boxCell->setFixedWidth(36);
    auto* boxLayout = new QHBoxLayout(boxCell);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(box, 0, Qt::AlignCenter);
    layout->addWidget(boxCell);
    layout->addWidget(columnDivider());

    auto* key = cellField(row.key, QStringLiteral("Key"));
    key->setObjectName(QStringLiteral("kvKey"));
    auto* value = cellField(row.value, QStringLiteral("Value"));
    value->setObjectName(QStringLiteral("kvValue"));
    for (QLineEdit* field : {key, value}) {
        auto* effect = new QGraphicsOpacityEffect(field);
        effect->setOpacity(row.isEnabled ? 1.0 : disabledOpacity);
        field->setGraphicsEffect(effect);
    }
    layout->addWidget(key, 1);
    layout->addWidget(columnDivider());
    layout->addWidget(value, 1);

    const QUuid id = row.id;
    connect(box, &QCheckBox::toggled, this,
            [this, id](bool on) { editRow(id, [on](KVRow& r) { r.isEnabled = on; }); });
    connect(key, &QLineEdit::textEdited, this,
            [this, id](const QString& text) { editRow(id, [&text](KVRow& r) { r.key = text; }); });
    connect(value, &QLineEdit::textEdited, this,
            [this, id](const QString& text) { editRow(id, [&text](KVRow& r) { r.value = text; }); });

    if (showsTypeColumn()) {
        layout->addWidget(columnDivider());
        layout->addWidget(makeTypeCell(position));
    }
    return widget;
}

// The row's type menu and its remove button.
QWidget* KeyValueTableView::makeTypeCell(int position) {
    auto* typeCell = new QWidget;
    typeCell->setFixedWidth(130);
    auto* typeLayout = new QHBoxLayout(typeCell);
    typeLayout->setContentsMargins(8, 0, 8, 0);
    typeLayout->setSpacing(6);
    // The menu carries no action: rows have no type, so the label always reads "String".
    auto* typeMenu = new QToolButton;
    typeMenu->setObjectName(QStringLiteral("kvType"));
    typeMenu->setText(QStringLiteral("String"));
    typeMenu->setIcon(symbolIcon(QStringLiteral("chevron.down"), ApiClientStyle::tertiaryColor(), 10));
    typeMenu->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    typeMenu->setLayoutDirection(Qt::RightToLeft);
    typeMenu->setFont(ApiClientStyle::font(12));
    typeMenu->setPopupMode(QToolButton::InstantPopup);
    typeMenu->setAutoRaise(true);
    typeMenu->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; } "
                                           "QToolButton::menu-indicator { image: none; width: 0; }")
                                .arg(ApiClientStyle::css(ApiClientStyle::secondaryColor())));
    auto* menu = new QMenu(typeMenu);
    menu->addAction(QStringLiteral("String"));
    menu->addAction(QStringLiteral("Number"));
    typeMenu->setMenu(menu);
    typeLayout->addWidget(typeMenu);
    typeLayout->addStretch(1);
    QPushButton* remove = ApiClientStyle::removeRowIcon(0.45);
    remove->setObjectName(QStringLiteral("kvRemove"));
    connect(remove, &QPushButton::clicked, this, [this, position] {
        QList<KVRow> list = rows();
        if (position >= 0 && position < list.size()) {
            list.removeAt(position);
            write(list);
        }
    });
    typeLayout->addWidget(remove);
    return typeCell;
}

QLineEdit* KeyValueTableView::keyField(int position) const {
    QWidget* row = rowWidget(position);
    return row ? row->findChild<QLineEdit*>(QStringLiteral("kvKey")) : nullptr;
}

QLineEdit* KeyValueTableView::valueField(int position) const {
    QWidget* row = rowWidget(position);
    return row ? row->findChild<QLineEdit*>(QStringLiteral("kvValue")) : nullptr;
}

QCheckBox* KeyValueTableView::enabledBox(int position) const {
    QWidget* row = rowWidget(position);
    return row ? row->findChild<QCheckBox*>(QStringLiteral("kvEnabled")) : nullptr;
}

QPushButton* KeyValueTableView::removeButton(int position) const {
    QWidget* row = rowWidget(position);
    return row ? row->findChild<QPushButton*>(QStringLiteral("kvRemove")) : nullptr;
}

double KeyValueTableView::fieldOpacity(int position) const {
    QLineEdit* field = keyField(position);
    return field ? static_cast<QGraphicsOpacityEffect*>(field->graphicsEffect())->opacity() : 0.0;
}

bool KeyValueTableView::isShaded(int position) const {
    QWidget* row = rowWidget(position);
    return row && row->property("shaded").toBool();
}
