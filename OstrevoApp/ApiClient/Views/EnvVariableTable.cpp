#include "ApiClient/Views/EnvVariableTable.h"

#include "ApiClient/Views/ApiClientStyle.h"
#include "Platform/MainThread.h"
#include "Widgets/SymbolIcons.h"

#include <QApplication>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

namespace {

QFrame* rule() {
    auto* line = new QFrame;
    line->setFixedWidth(1);
    line->setStyleSheet(
        QStringLiteral("background: %1;").arg(ApiClientStyle::css(ApiClientStyle::separatorColor())));
    return line;
}

QLabel* quiet(const QString& text, int size, double alpha) {
    auto* label = new QLabel(text);
    label->setFont(ApiClientStyle::font(size));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QColor c = QApplication::palette().color(QPalette::WindowText);
    c.setAlphaF(float(alpha));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(ApiClientStyle::css(c)));
    return label;
}

} // namespace

EnvVariableTable::EnvVariableTable(EnvVariablesBinding variables, QSet<QString> hiddenKeys,
                                   const QString& addLabel, std::function<void()> onUpdate, QWidget* parent)
    : QWidget(parent), variables_(std::move(variables)), hiddenKeys_(std::move(hiddenKeys)),
      onUpdate_(std::move(onUpdate)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("envHeader"));
    header->setFixedHeight(26);
    header->setStyleSheet(
        QStringLiteral("#envHeader { background: %1; border: none; border-bottom: 1px solid %2; }")
            .arg(ApiClientStyle::css(ApiClientStyle::controlBackground()),
                 ApiClientStyle::css(ApiClientStyle::separatorColor())));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(0);
    headerRow->addSpacing(36);
    headerRow->addWidget(rule());
    for (const QString& title : {QStringLiteral("KEY"), QStringLiteral("VALUE")}) {
        QLabel* label = ApiClientStyle::envSectionCaption(title, 10, 0.5);
        label->setContentsMargins(10, 0, 0, 0);
        label->setMinimumWidth(130);
        headerRow->addWidget(label, 1);
        if (title == QLatin1String("KEY"))
            headerRow->addWidget(rule());
    }
    headerRow->addSpacing(32);
    column->addWidget(header);

    empty_ = new QWidget;
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(24, 24, 24, 24);
    emptyColumn->setSpacing(8);
    emptyColumn->addStretch(1);
    auto* tray = new QLabel;
    tray->setPixmap(symbolPixmap(QStringLiteral("tray"), ApiClientStyle::tertiaryColor(), 22, 2.0));
    tray->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(tray);
    emptyColumn->addWidget(quiet(QStringLiteral("No extra variables"), 13, 0.3));
    emptyColumn->addWidget(quiet(
        QStringLiteral("Add tokens below (e.g. api_key). URL host belongs in Base URL above."), 11, 0.2));
    emptyColumn->addWidget(
        quiet(QStringLiteral("Use {{name}} anywhere in the URL, headers, or body."), 11, 0.2));
    emptyColumn->addStretch(1);
    column->addWidget(empty_, 1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("envRows"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(0);
    contentColumn->addLayout(rowsLayout_);
    contentColumn->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    add_ = new QPushButton(addLabel);
    add_->setIcon(symbolIcon(QStringLiteral("plus"), ApiClientStyle::addBlue(), 12));
    add_->setFont(ApiClientStyle::font(12, QFont::Medium));
    add_->setFixedHeight(34);
    add_->setCursor(Qt::PointingHandCursor);
    add_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; text-align: left; padding: 0 14px; }")
            .arg(ApiClientStyle::css(ApiClientStyle::addBlue())));
    connect(add_, &QPushButton::clicked, this, [this] {
        QList<EnvVariable> list = variables_.read();
        list.append(EnvVariable::make(QString(), QString()));
        variables_.write(list);
        onUpdate_();
        refresh();
    });
    column->addWidget(add_);
    refresh();
}

QList<EnvVariable> EnvVariableTable::visible() const {
    QList<EnvVariable> out;
    for (const EnvVariable& v : variables_.read()) {
        if (!hiddenKeys_.contains(v.key))
            out.append(v);
    }
    return out;
}

void EnvVariableTable::edit(const QUuid& id, const std::function<void(EnvVariable&)>& change) {
    QList<EnvVariable> list = variables_.read();
    for (EnvVariable& v : list) {
        if (v.id == id) {
            change(v);
            variables_.write(list);
            onUpdate_();
            return;
        }
    }
}

bool EnvVariableTable::showsEmptyState() const {
    return !empty_->isHidden();
}

void EnvVariableTable::refresh() {
    const QList<EnvVariable> shown = visible();
    QList<QUuid> ids;
    for (const EnvVariable& v : shown)
        ids.append(v.id);
    if (ids != ids_) {
        rebuild();
        return;
    }
    for (int i = 0; i < shown.size(); ++i) {
        if (keyField(i)->text() != shown[i].key)
            keyField(i)->setText(shown[i].key);
        if (valueField(i)->text() != shown[i].value)
            valueField(i)->setText(shown[i].value);
        enabledBox(i)->setChecked(shown[i].isEnabled);
        for (QLineEdit* f : {keyField(i), valueField(i)})
            static_cast<QGraphicsOpacityEffect*>(f->graphicsEffect())
                ->setOpacity(shown[i].isEnabled ? 1.0 : 0.4);
    }
}

void EnvVariableTable::rebuild() {
    for (QWidget* w : rows_) {
        rowsLayout_->removeWidget(w);
        w->hide();
        w->deleteLater();
    }
    rows_.clear();
    ids_.clear();
    const QList<EnvVariable> shown = visible();
    empty_->setVisible(shown.isEmpty());
    findChild<QScrollArea*>(QStringLiteral("envRows"))->setVisible(!shown.isEmpty());
    for (const EnvVariable& v : shown) {
        auto* row = new QFrame;
        row->setObjectName(QStringLiteral("envRow"));
        row->setMinimumHeight(32);
        row->setStyleSheet(QStringLiteral("#envRow { border: none; border-bottom: 1px solid %1; }")
                               .arg(ApiClientStyle::css(ApiClientStyle::separatorColor())));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        auto* box = new QCheckBox;
        box->setObjectName(QStringLiteral("envEnabled"));
        box->setChecked(v.isEnabled);
        auto* boxCell = new QWidget;
        boxCell->setFixedWidth(36);
        auto* boxLayout = new QHBoxLayout(boxCell);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        boxLayout->addWidget(box, 0, Qt::AlignCenter);
        h->addWidget(boxCell);
        h->addWidget(rule());
        const QUuid id = v.id;
        for (int column = 0; column < 2; ++column) {
            auto* field = new QLineEdit(column == 0 ? v.key : v.value);
            field->setObjectName(column == 0 ? QStringLiteral("envKey") : QStringLiteral("envValue"));
            field->setPlaceholderText(column == 0 ? QStringLiteral("key") : QStringLiteral("value"));
            field->setFont(column == 0 ? ApiClientStyle::font(12) : ApiClientStyle::monoFont(12));
            field->setFrame(false);
            field->setMinimumWidth(120);
            field->setStyleSheet(
                QStringLiteral("QLineEdit { background: transparent; padding-left: 10px; }"));
            auto* effect = new QGraphicsOpacityEffect(field);
            effect->setOpacity(v.isEnabled ? 1.0 : 0.4);
            field->setGraphicsEffect(effect);
            connect(field, &QLineEdit::textEdited, this, [this, id, column](const QString& text) {
                edit(id, [&](EnvVariable& e) { (column == 0 ? e.key : e.value) = text; });
                // A key edited into a hidden one leaves the table.
                if (column == 0)
                    Platform::postMainWeak(this, [this] { refresh(); });
            });
            connect(field, &QLineEdit::returnPressed, this, [this] { onUpdate_(); });
            h->addWidget(field, 1);
            if (column == 0)
                h->addWidget(rule());
        }
        QPushButton* remove = ApiClientStyle::removeRowIcon(0.4);
        remove->setObjectName(QStringLiteral("envRemove"));
        auto* removeCell = new QWidget;
        removeCell->setFixedWidth(32);
        auto* removeLayout = new QHBoxLayout(removeCell);
        removeLayout->setContentsMargins(0, 0, 0, 0);
        removeLayout->addWidget(remove, 0, Qt::AlignCenter);
        h->addWidget(removeCell);
        connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
            edit(id, [on](EnvVariable& e) { e.isEnabled = on; });
            refresh();
        });
        connect(remove, &QPushButton::clicked, this, [this, id] {
            QList<EnvVariable> list = variables_.read();
            list.removeIf([&](const EnvVariable& e) { return e.id == id; });
            variables_.write(list);
            onUpdate_();
            Platform::postMainWeak(this, [this] { refresh(); });
        });
        rowsLayout_->addWidget(row);
        rows_.append(row);
        ids_.append(id);
    }
}

QLineEdit* EnvVariableTable::keyField(int row) const {
    return rows_.value(row) ? rows_[row]->findChild<QLineEdit*>(QStringLiteral("envKey")) : nullptr;
}

QLineEdit* EnvVariableTable::valueField(int row) const {
    return rows_.value(row) ? rows_[row]->findChild<QLineEdit*>(QStringLiteral("envValue")) : nullptr;
}

QCheckBox* EnvVariableTable::enabledBox(int row) const {
    return rows_.value(row) ? rows_[row]->findChild<QCheckBox*>(QStringLiteral("envEnabled")) : nullptr;
}

QPushButton* EnvVariableTable::removeButton(int row) const {
    return rows_.value(row) ? rows_[row]->findChild<QPushButton*>(QStringLiteral("envRemove")) : nullptr;
}
