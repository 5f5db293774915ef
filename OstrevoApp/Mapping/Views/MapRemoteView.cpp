#include "Mapping/Views/MapRemoteView.h"

#include "Mapping/MapRemoteRulesManager.h"
#include "Mapping/Views/MapRemoteEditView.h"
#include "Mapping/Views/MapRemoteRuleRow.h"
#include "Platform/MainThread.h"
#include "Widgets/PillButton.h"
#include "Widgets/RailEmptyState.h"
#include "Widgets/RailPanelHeader.h"
#include "Widgets/SheetBackdrop.h"
#include "Widgets/SymbolIcons.h"
#include "Widgets/TypeScale.h"

#include <QAbstractItemModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int idRole = Qt::UserRole + 1;

} // namespace

MapRemoteView::MapRemoteView(MapRemoteRulesManager& manager, QWidget* parent)
    : SheetFrame(QStringLiteral("Map Remote"), QStringLiteral("Done"), PillButtonStyle::Role::accent,
                 Body::fixed, parent),
      manager_(manager) {
    setObjectName(QStringLiteral("mapRemoteView"));
    setMinimumSize(600, 400);
    resize(700, 520);

    // The rule count is the sheet's subtitle.
    countLabel_ = subtitleLabel();
    countLabel_->setObjectName(QStringLiteral("mapRemoteCount"));
    auto* add = new PillButton(QStringLiteral("Add Rule"), PillButtonStyle::Role::plain, this);
    add->setSymbol(QStringLiteral("plus"));
    add->setObjectName(QStringLiteral("headerAddButton"));
    add->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, &MapRemoteView::showAddEditor);
    addToButtonRow(add);
    // A list of rules has nothing to cancel: each change is saved as it is made, and Done closes it.
    cancelButton()->hide();
    connect(primaryButton(), &QPushButton::clicked, this, &QDialog::accept);

    body_ = new QStackedWidget(this);
    RailEmptyState::Looks emptyLooks;
    emptyLooks.symbol = QStringLiteral("arrow.triangle.swap");
    emptyLooks.title = QStringLiteral("No Map Remote Rules");
    emptyLooks.message =
        QStringLiteral("Redirect requests from one host to another \u2014 useful for testing "
                       "staging, mocking APIs, or routing traffic.");
    emptyLooks.messageWidth = 340;
    auto* emptyState = new RailEmptyState(emptyLooks, body_);
    emptyState->setObjectName(QStringLiteral("mapRemoteEmptyState"));
    emptyState->addButton()->setObjectName(QStringLiteral("emptyAddButton"));
    // Inside a sheet the message reads in the sheet's own body size.
    TypeScale::apply(emptyState->messageLabel(), TypeScale::Role::body);
    connect(emptyState, &RailEmptyState::addRequested, this, &MapRemoteView::showAddEditor);
    emptyState_ = emptyState;
    body_->addWidget(emptyState_);

    list_ = new QListWidget(body_);
    list_->setObjectName(QStringLiteral("mapRemoteList"));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setDragDropMode(QAbstractItemView::InternalMove);
    list_->setDefaultDropAction(Qt::MoveAction);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->installEventFilter(this);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const QString id = item->data(idRole).toString();
        for (const auto& rule : manager_.rules()) {
            if (rule.id == id) {
                showEditEditor(rule);
                return;
            }
        }
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        QListWidgetItem* item = list_->itemAt(point);
        if (!item) {
            return;
        }
        const QString id = item->data(idRole).toString();
        for (const auto& rule : manager_.rules()) {
            if (rule.id == id) {
                QMenu* menu = createContextMenu(rule, this);
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(list_->viewport()->mapToGlobal(point));
                return;
            }
        }
    });
    // A drag moves items inside the widget; the new order then goes to the store.
    connect(list_->model(), &QAbstractItemModel::rowsMoved, this, [this] {
        if (!rebuilding_) {
            Platform::postMainWeak(this, [this] { syncOrderFromList(); });
        }
    });
    body_->addWidget(list_);
    contentLayout()->addWidget(body_, 1);

    connect(&manager_, &MapRemoteRulesManager::rulesChanged, this, &MapRemoteView::rebuild);
    rebuild();
}

QString MapRemoteView::countText() const {
    return countLabel_->isHidden() ? QString() : countLabel_->text();
}

bool MapRemoteView::showsEmptyState() const {
    return body_->currentWidget() == emptyState_;
}

QList<MapRemoteRuleRow*> MapRemoteView::rows() const {
    QList<MapRemoteRuleRow*> out;
    for (int i = 0; i < list_->count(); ++i) {
        if (auto* row = qobject_cast<MapRemoteRuleRow*>(list_->itemWidget(list_->item(i)))) {
            out.append(row);
        }
    }
    return out;
}

void MapRemoteView::rebuild() {
    rebuilding_ = true;
    list_->clear();
    const auto& rules = manager_.rules();
    for (const MapRemoteRule& rule : rules) {
        auto* item = new QListWidgetItem(list_);
        item->setData(idRole, rule.id);
        const QString id = rule.id;
        auto* row = new MapRemoteRuleRow(
            rule, [this, id] { manager_.toggle(id); }, list_);
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    rebuilding_ = false;
    const auto active =
        std::count_if(rules.cbegin(), rules.cend(), [](const MapRemoteRule& r) { return r.enabled; });
    countLabel_->setText(RailPanelHeader::countsText(rules.size(), active, QStringLiteral("rule")));
    countLabel_->setVisible(!rules.isEmpty());
    body_->setCurrentWidget(rules.isEmpty() ? emptyState_ : static_cast<QWidget*>(list_));
}

void MapRemoteView::syncOrderFromList() {
    QList<MapRemoteRule> ordered;
    QList<MapRemoteRule> remaining = manager_.rules();
    for (int i = 0; i < list_->count(); ++i) {
        const QString id = list_->item(i)->data(idRole).toString();
        auto it = std::find_if(remaining.begin(), remaining.end(),
                               [&](const MapRemoteRule& r) { return r.id == id; });
        if (it != remaining.end()) {
            ordered.append(*it);
            remaining.erase(it);
        }
    }
    ordered.append(remaining);
    manager_.setRules(std::move(ordered));
    manager_.save();
}

void MapRemoteView::moveRows(const QList<int>& rows, int destination) {
    QList<MapRemoteRule> rules = manager_.rules();
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    QList<MapRemoteRule> moving;
    int before = 0;
    for (int row : sorted) {
        if (row >= 0 && row < rules.size()) {
            moving.append(rules[row]);
            if (row < destination) {
                ++before;
            }
        }
    }
    for (auto it = sorted.crbegin(); it != sorted.crend(); ++it) {
        if (*it >= 0 && *it < rules.size()) {
            rules.removeAt(*it);
        }
    }
    const int at = std::clamp(destination - before, 0, int(rules.size()));
    for (int i = 0; i < moving.size(); ++i) {
        rules.insert(at + i, moving[i]);
    }
    manager_.setRules(std::move(rules));
    manager_.save();
}

void MapRemoteView::deleteRows(QList<int> rows) {
    std::sort(rows.begin(), rows.end());
    QStringList ids;
    const auto& rules = manager_.rules();
    for (int row : rows) {
        if (row >= 0 && row < rules.size()) {
            ids.append(rules[row].id);
        }
    }
    for (const QString& id : ids) {
        deleteRule(id);
    }
}

void MapRemoteView::deleteRule(const QString& id) {
    QList<MapRemoteRule> rules = manager_.rules();
    rules.removeIf([&](const MapRemoteRule& r) { return r.id == id; });
    manager_.setRules(std::move(rules));
    manager_.save();
}

QMenu* MapRemoteView::createContextMenu(const MapRemoteRule& rule, QWidget* parent) {
    auto* menu = new QMenu(parent);
    const QColor iconColor = palette().color(QPalette::WindowText);
    const QString id = rule.id;
    QAction* toggle = menu->addAction(rule.enabled ? QStringLiteral("Disable") : QStringLiteral("Enable"));
    toggle->setIcon(
        symbolIcon(rule.enabled ? QStringLiteral("pause.circle.fill") : QStringLiteral("play.circle.fill"),
                   iconColor, 14));
    connect(toggle, &QAction::triggered, this, [this, id] { manager_.toggle(id); });
    QAction* edit = menu->addAction(QStringLiteral("Edit"));
    connect(edit, &QAction::triggered, this, [this, rule] { showEditEditor(rule); });
    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("Delete"));
    remove->setIcon(symbolIcon(QStringLiteral("trash"), QColor(255, 59, 48), 14));
    connect(remove, &QAction::triggered, this, [this, id] { deleteRule(id); });
    return menu;
}

bool MapRemoteView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
            QList<int> rows;
            for (const QModelIndex& index : list_->selectionModel()->selectedRows()) {
                rows.append(index.row());
            }
            if (!rows.isEmpty()) {
                deleteRows(rows);
                return true;
            }
        }
    }
    return SheetFrame::eventFilter(watched, event);
}

void MapRemoteView::showAddEditor() {
    QPointer<MapRemoteView> self(this);
    presentEditor(new MapRemoteEditView(
        std::nullopt, std::nullopt,
        [self] {
            if (self) {
                self->editor_ = nullptr;
            }
        },
        manager_, this));
}

void MapRemoteView::showEditEditor(const MapRemoteRule& rule) {
    QPointer<MapRemoteView> self(this);
    presentEditor(new MapRemoteEditView(
        rule, std::nullopt,
        [self] {
            if (self) {
                self->editor_ = nullptr;
            }
        },
        manager_, this));
}

void MapRemoteView::presentEditor(MapRemoteEditView* editor) {
    if (editor_) {
        editor_->deleteLater();
    }
    editor_ = editor;
    editor->setAttribute(Qt::WA_DeleteOnClose);
    SheetBackdrop::present(editor);
}
