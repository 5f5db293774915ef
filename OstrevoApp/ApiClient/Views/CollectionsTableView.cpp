#include "ApiClient/Views/CollectionsTableView.h"

#include "ApiClient/ImportExport/PostmanExportFlow.h"
#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Views/ApiClientStyle.h"
#include "Platform/FileDialogs.h"
#include "Widgets/ElidedLabel.h"
#include "Widgets/ReadableColor.h"
#include "Widgets/SymbolIcons.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>

CollectionsTableView::CollectionsTableView(EnvironmentManager& environments, Platform::FileDialogs& dialogs,
                                           QWidget* parent)
    : QTableWidget(parent), environments_(environments), dialogs_(dialogs), model_(environments.settings()) {
    setColumnCount(1);
    horizontalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    verticalHeader()->hide();
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Selection is drawn by the item cells; the table draws none of its own.
    setStyleSheet(QStringLiteral("QTableWidget { background: transparent; } QTableWidget::item:selected { "
                                 "background: transparent; }"));
    connect(this, &QTableWidget::itemSelectionChanged, this, [this] {
        if (reloading_)
            return;
        const QList<QTableWidgetSelectionRange> ranges = selectedRanges();
        if (!ranges.isEmpty())
            activateRow(ranges.first().topRow());
    });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const int row = rowAt(pos.y());
        if (row >= 0)
            openContextMenu(row, viewport()->mapToGlobal(pos));
    });
}

QColor CollectionsTableView::methodBadgeColor(const QString& method) {
    const QString m = method.toUpper();
    if (m == QLatin1String("GET"))
        return QColor::fromRgbF(0.16f, 0.82f, 0.47f);
    if (m == QLatin1String("POST") || m == QLatin1String("PUT"))
        return QColor(255, 149, 0);
    if (m == QLatin1String("PATCH"))
        return QColor(175, 82, 222);
    if (m == QLatin1String("DELETE"))
        return QColor(255, 59, 48);
    return QColor::fromRgbF(0.99f, 0.50f, 0.26f);
}

void CollectionsTableView::setCollections(const QList<PostmanGroup>& grouped,
                                          const std::optional<QUuid>& selectedID) {
    model_.setSelectedID(selectedID);
    model_.setGrouped(grouped);
    reload();
}

void CollectionsTableView::reload() {
    reloading_ = true;
    const QList<QTableWidgetSelectionRange> ranges = selectedRanges();
    const int selected = ranges.isEmpty() ? -1 : ranges.first().topRow();
    clearContents();
    const QList<CollectionsTreeModel::Row>& rows = model_.rows();
    setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        setRowHeight(i, CollectionsTreeModel::rowHeight(rows[i].kind));
        setItem(i, 0, new QTableWidgetItem);
        setCellWidget(i, 0, cellFor(rows[i]));
    }
    if (selected >= 0 && selected < rows.size())
        selectRow(selected);
    reloading_ = false;
}

QWidget* CollectionsTableView::cellFor(const CollectionsTreeModel::Row& row) const {
    using Kind = CollectionsTreeModel::Row::Kind;
    auto* cell = new QFrame;
    cell->setObjectName(QStringLiteral("collectionCell"));
    cell->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(cell);
    layout->setSpacing(8);
    const QColor label = palette().color(QPalette::WindowText);
    if (row.kind == Kind::item) {
        layout->setContentsMargins(46, 0, 4, 0);
        const QColor badgeColor = methodBadgeColor(row.draft.method);
        auto* badge = new QLabel(row.draft.method.toUpper());
        badge->setObjectName(QStringLiteral("methodBadge"));
        badge->setFixedSize(44, 20);
        badge->setAlignment(Qt::AlignCenter);
        QFont f = ApiClientStyle::monoFont(9, QFont::DemiBold);
        badge->setFont(f);
        badge->setStyleSheet(
            QStringLiteral("color: %1; background: %2; border-radius: 4px;")
                .arg(ApiClientStyle::css(ReadableColor::shadeIn(badgeColor, palette(), 0.12)),
                     ApiClientStyle::css(badgeColor, 0.12)));
        layout->addWidget(badge);
        // Cut with an ellipsis at the width the sidebar leaves, whatever that width is.
        auto* name = new ElidedLabel(row.draft.name);
        name->setObjectName(QStringLiteral("itemName"));
        name->setFont(ApiClientStyle::font(12));
        layout->addWidget(name, 1);
        const bool selected = model_.selectedID() && *model_.selectedID() == row.draft.id;
        cell->setProperty("selectedItem", selected);
        QColor accent = palette().color(QPalette::Highlight);
        cell->setStyleSheet(
            QStringLiteral("#collectionCell { background: %1; border-radius: 6px; }")
                .arg(selected ? ApiClientStyle::css(accent, 0.18) : QStringLiteral("transparent")));
        return cell;
    }
    const bool expanded = row.kind == Kind::root ? model_.isRootExpanded() : model_.isFolderExpanded(row.key);
    layout->setContentsMargins(row.kind == Kind::root ? 10 : 20, 0, 4, 0);
    auto* chevron = new QLabel;
    chevron->setObjectName(QStringLiteral("chevron"));
    chevron->setProperty("expanded", expanded);
    chevron->setPixmap(
        symbolPixmap(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                     ApiClientStyle::secondaryColor(), 10, 2.0));
    layout->addWidget(chevron);
    auto* title = new ElidedLabel(row.title);
    title->setObjectName(QStringLiteral("rowTitle"));
    title->setFont(ApiClientStyle::font(row.kind == Kind::root ? 13 : 12, QFont::DemiBold));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(ApiClientStyle::css(label)));
    layout->addWidget(title, 1);
    return cell;
}

void CollectionsTableView::activateRow(int row) {
    if (row < 0 || row >= model_.rows().size())
        return;
    const bool isItem = model_.rows()[row].kind == CollectionsTreeModel::Row::Kind::item;
    const std::optional<PostmanRequestDraft> open = model_.activate(row);
    reload();
    if (!isItem) {
        reloading_ = true;
        clearSelection();
        reloading_ = false;
    }
    if (open && onSelect)
        onSelect(*open);
}

void CollectionsTableView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const QList<QTableWidgetSelectionRange> ranges = selectedRanges();
        if (!ranges.isEmpty())
            activateRow(ranges.first().topRow());
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

QMenu* CollectionsTableView::openContextMenu(int row, const QPoint& globalPos) {
    const QList<QTableWidgetSelectionRange> ranges = selectedRanges();
    if (ranges.isEmpty() || ranges.first().topRow() != row)
        selectRow(row);
    QMenu* menu = buildMenu(row);
    if (menu && !globalPos.isNull())
        menu->popup(globalPos);
    return menu;
}

QMenu* CollectionsTableView::buildMenu(int row) {
    using Action = CollectionsTreeModel::MenuItem::Action;
    const QList<CollectionsTreeModel::MenuItem> items = model_.menuFor(row);
    if (items.isEmpty())
        return nullptr;
    const QString title = model_.rows()[row].title;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const CollectionsTreeModel::MenuItem& item : items) {
        if (item.action == Action::separator) {
            menu->addSeparator();
            continue;
        }
        const QString payload = item.payload;
        const Action action = item.action;
        menu->addAction(item.title, this, [this, action, payload, title] {
            switch (action) {
            case Action::exportAll:
                PostmanExportFlow::exportAllCollections(dialogs_, model_.grouped(), environments_);
                break;
            case Action::exportCollection:
                PostmanExportFlow::exportCollectionPackage(dialogs_, payload, model_.grouped(),
                                                           environments_);
                break;
            case Action::deleteCollection:
                confirmDeleteCollection(payload, title);
                break;
            case Action::deleteRequest: {
                const QUuid id(payload);
                if (!id.isNull())
                    confirmDeleteRequest(id);
                break;
            }
            case Action::separator:
                break;
            }
        });
    }
    return menu;
}

void CollectionsTableView::confirmDeleteCollection(const QString& host, const QString& title) {
    Platform::AlertOptions alert;
    alert.messageText = QStringLiteral("Delete Collection \"%1\"?").arg(title);
    const QStringList sharing = model_.hostsSharingKey(host);
    QString text = QStringLiteral("Its saved requests are deleted. This cannot be undone.");
    if (sharing.size() > 1) {
        QStringList quoted;
        for (const QString& h : sharing)
            quoted.append(QStringLiteral("\"%1\"").arg(h));
        text = QStringLiteral(
                   "These collections share its name and are deleted together: %1. This cannot be undone.")
                   .arg(quoted.join(QStringLiteral(", ")));
    }
    alert.informativeText = text;
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    alert.critical = true;
    dialogs_.runAlert(alert, [this, host](int answer) {
        if (answer == 0 && onDeleteCollection)
            onDeleteCollection(host);
    });
}

void CollectionsTableView::confirmDeleteRequest(const QUuid& id) {
    QString name;
    for (const PostmanGroup& g : model_.grouped()) {
        for (const PostmanRequestDraft& d : g.items) {
            if (d.id == id)
                name = d.name;
        }
    }
    Platform::AlertOptions alert;
    alert.messageText = QStringLiteral("Delete Request \"%1\"?").arg(name);
    alert.informativeText = QStringLiteral("This cannot be undone.");
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    alert.critical = true;
    dialogs_.runAlert(alert, [this, id](int answer) {
        if (answer == 0 && onDeleteRequest)
            onDeleteRequest(id);
    });
}
