#include "TrafficList/Table/TrafficListTableView.h"

#include "Platform/MainThread.h"
#include "TrafficList/Model/TrafficListViewModel.h"
#include "TrafficList/Table/SteadyScrollBar.h"
#include "TrafficList/Table/TrafficRowHeader.h"
#include "TrafficList/Table/TrafficTableCells.h"
#include "TrafficList/Table/TrafficTableContextMenu.h"
#include "TrafficList/Table/TrafficTableModel.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <utility>

TrafficListTableView::TrafficListTableView(TrafficListViewModel* viewModel, QWidget* parent)
    : QTableView(parent), viewModel_(viewModel) {
    setObjectName(QStringLiteral("trafficTable"));
    model_ = new TrafficTableModel(viewModel, this);
    setVerticalHeader(new TrafficRowHeader(this));
    model_->setVisibleRowsProvider([this] { return visibleRowRange(); });
    setModel(model_);
    setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical, this));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, model_, &TrafficTableModel::visibleRowsChanged);
    // The Status column follows the labels on screen as rows come, change and scroll by; rows arriving
    // below the screen change none of them.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TrafficListTableView::fitColumns);
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int) {
        const int screenBottom = (viewport()->rect().bottom() + verticalScrollBar()->value()) / rowHeight;
        if (first <= screenBottom) {
            fitColumns();
        }
    });
    connect(model_, &QAbstractItemModel::modelReset, this, &TrafficListTableView::fitColumns);
    connect(model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                // Rows changed off screen change none of the labels the widths follow.
                const auto [first, last] = visibleRowRange();
                if (!topLeft.isValid() || !bottomRight.isValid() ||
                    (bottomRight.row() >= first && topLeft.row() <= last)) {
                    fitColumns();
                }
            });
    delegate_ = new TrafficCellDelegate(this);
    setItemDelegate(delegate_);
    contextMenu_ = new TrafficTableContextMenu(viewModel, model_, this);
    menu_ = new QMenu(this);

    setFrameShape(QFrame::NoFrame);
    // Tab leaves the list for the inspector; the arrow keys move between rows.
    setTabKeyNavigation(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Narrower than the columns' minimum widths (a side pane open), the table scrolls sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setShowGrid(false);
    setAlternatingRowColors(false); // the delegate paints the row fills
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The rows paint their own fills; below the last row the window shows through.
    QPalette clear = palette();
    clear.setColor(QPalette::Base, clear.color(QPalette::Window));
    setPalette(clear);
    QFont cellFont = font();
    cellFont.setPixelSize(12);
    setFont(cellFont);

    verticalHeader()->setVisible(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    verticalHeader()->setMinimumSectionSize(rowHeight);
    // Rows inserted below those on screen change the scroll range only; the table's own answer to a new row
    // count lays out and repaints every row on screen.
    disconnect(verticalHeader(), SIGNAL(sectionCountChanged(int, int)), this,
               SLOT(rowCountChanged(int, int)));
    connect(verticalHeader(), &QHeaderView::sectionCountChanged, this,
            &TrafficListTableView::onRowCountChanged);
    connect(model_, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int) { insertingAt_ = first; });

    QHeaderView* header = horizontalHeader();
    QFont headerFont = header->font();
    headerFont.setPixelSize(11);
    header->setFont(headerFont);
    header->setFixedHeight(26);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.12);
    header->setStyleSheet(QStringLiteral("QHeaderView::section { background: palette(window); border: none; "
                                         "border-bottom: 1px solid %1; border-right: 1px solid %1; "
                                         "padding-left: 4px; }")
                              .arg(line.name(QColor::HexArgb)));
    header->setHighlightSections(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(18);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (const TrafficColumnSpec& column : trafficColumns()) {
        header->setSectionResizeMode(trafficColumnIndex(column.id), QHeaderView::Interactive);
        header->resizeSection(trafficColumnIndex(column.id), column.width);
    }
    connect(header, &QHeaderView::sectionClicked, this, &TrafficListTableView::onHeaderClicked);
    connect(header, &QHeaderView::sectionResized, this, &TrafficListTableView::enforceMinimumWidth);

    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TrafficListTableView::onSelectionChanged);
    connect(model_, &TrafficTableModel::selectionSyncRequested, this, &TrafficListTableView::syncSelection);
    if (viewModel) {
        // A selection made by the view model alone (a paused exchange, say) shows at once.
        connect(viewModel, &TrafficListViewModel::selectedEntryChanged, this,
                [this] { Platform::postMainWeak(this, [this] { syncSelection(); }); });
    }

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &TrafficListTableView::onContextMenuRequested);
}

QMenu* TrafficListTableView::menuForRow(int row) {
    contextMenu_->populate(*menu_, row);
    return menu_;
}

void TrafficListTableView::onContextMenuRequested(const QPoint& position) {
    const QModelIndex index = indexAt(position);
    if (!index.isValid() || !contextMenu_->populate(*menu_, index.row())) {
        return; // below the last row, or an empty table: no menu
    }
    menu_->popup(viewport()->mapToGlobal(position));
}

void TrafficListTableView::onHeaderClicked(int section) {
    const TrafficColumnSpec* column = trafficColumnAt(section);
    if (viewModel_ && column && column->sortKey) {
        viewModel_->toggleSort(column->id);
    }
}

void TrafficListTableView::syncSelection() {
    if (!viewModel_) {
        return;
    }
    auto rowOf = [&](const QString& id) {
        for (int i = 0; i < model_->rowCount(); ++i) {
            if (model_->entryAt(i)->id == id) {
                return i;
            }
        }
        return -1;
    };
    auto selectOnly = [&](int row) {
        const QModelIndexList selected = selectionModel()->selectedRows();
        if (selected.size() == 1 && selected.first().row() == row) {
            return;
        }
        syncingSelection_ = true;
        selectionModel()->select(model_->index(row, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
        syncingSelection_ = false;
    };

    if (const auto& selected = viewModel_->selectedEntry()) {
        viewModel_->setPendingUserSelectedEntryId(std::nullopt);
        if (const int row = rowOf(selected->id); row >= 0) {
            selectOnly(row);
            return;
        }
        // Not shown: no other row may look selected in its place.
    } else if (const auto& pending = viewModel_->pendingUserSelectedEntryId()) {
        if (const int row = rowOf(*pending); row >= 0) {
            selectOnly(row);
            return;
        }
    }
    if (selectionModel()->hasSelection()) {
        syncingSelection_ = true;
        selectionModel()->clearSelection();
        syncingSelection_ = false;
    }
}

void TrafficListTableView::onSelectionChanged() {
    if (syncingSelection_ || !viewModel_ || model_->isApplyingUpdate()) {
        return; // the view model already holds what the table shows, or the update's sync puts it right
    }
    const QModelIndexList selected = selectionModel()->selectedRows();
    const int row = selected.isEmpty() ? -1 : selected.first().row();
    if (row < 0) {
        viewModel_->selectEntry(std::nullopt);
        return;
    }
    // The row as the table shows it; the view model's list may already be ahead of it.
    const TrafficHead* shown = model_->entryAt(row);
    if (!shown) {
        viewModel_->selectEntry(std::nullopt);
        return;
    }
    viewModel_->selectEntry(viewModel_->listedRowEntry(shown->id).value_or(TrafficEntry(*shown)));
}

void TrafficListTableView::onRowCountChanged(int oldCount, int newCount) {
    const int insertedAt = std::exchange(insertingAt_, -1);
    const int shownBottom = verticalScrollBar()->value() + viewport()->height();
    // The rows on screen stay as they were when the viewport was full and every new row comes after it.
    if (newCount > oldCount && insertedAt >= 0 && qint64(insertedAt) * rowHeight >= shownBottom &&
        qint64(oldCount) * rowHeight >= shownBottom && isVisible()) {
        if (verticalScrollBar()->isVisible() && verticalScrollMode() == ScrollPerPixel) {
            // Only the range grows: the table's whole layout pass would also measure the column titles.
            verticalScrollBar()->setRange(0, verticalHeader()->length() - viewport()->height());
            return;
        }
        updateGeometries();
        return;
    }
    rowCountChanged(oldCount, newCount);
}

void TrafficListTableView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                       const QList<int>& roles) {
    // Rows changed off screen are drawn when scrolled to; the table would first work out where each one is,
    // which after a row count change walks every row.
    if (topLeft.isValid() && bottomRight.isValid() && isVisible()) {
        const auto [first, last] = visibleRowRange();
        if (bottomRight.row() < first || topLeft.row() > last) {
            return;
        }
    }
    QTableView::dataChanged(topLeft, bottomRight, roles);
}

std::pair<int, int> TrafficListTableView::visibleRowRange() const {
    const QRect visible = viewport()->rect();
    const int offset = verticalScrollBar()->value();
    const int first = std::max(0, (visible.top() + offset) / rowHeight);
    const int last = std::min(model_->rowCount() - 1, (visible.bottom() + offset) / rowHeight);
    return {first, last};
}

void TrafficListTableView::enforceMinimumWidth(int section, int, int newSize) {
    const TrafficColumnSpec* column = trafficColumnAt(section);
    if (adjustingColumns_ || !column) {
        return;
    }
    if (section == trafficColumnIndex(TrafficColumn::statusText)) {
        statusWidthChosen_ = true;
    }
    const int minimum = column->minimumWidth;
    if (newSize < minimum) {
        adjustingColumns_ = true;
        horizontalHeader()->resizeSection(section, minimum);
        adjustingColumns_ = false;
    }
}

// The Status column's width once the table has room: its longest usual labels whole, and each label on
// screen ("Client closed the connection", an upstream's error).
int TrafficListTableView::roomyStatusWidth() const {
    int widest = 0;
    for (const char* label : {"Breakpoint cancelled", "Switching Protocols", "Completed \u00B7 Local",
                              "Connection established", "Internal Server Error"}) {
        widest = std::max(widest, fontMetrics().horizontalAdvance(QString::fromUtf8(label)));
    }
    const int statusColumn = trafficColumnIndex(TrafficColumn::statusText);
    const auto [first, last] = visibleRowRange();
    for (int row = first; row <= last; ++row) {
        const QString label = model_->index(row, statusColumn).data().toString();
        widest = std::max(widest, fontMetrics().horizontalAdvance(label));
    }
    return widest + 2 * TrafficCellDelegate::horizontalPadding + 2;
}

// The URL column takes up or gives back the width the table gains or loses, so all columns stay visible.
// Past the URL column's own width, the Status column takes what it needs of the surplus first, so its
// labels show whole in a wide window; a width the user dragged it to stays.
void TrafficListTableView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    model_->visibleRowsChanged();
    fitColumns();
}

void TrafficListTableView::fitColumns() {
    QHeaderView* header = horizontalHeader();
    const int url = trafficColumnIndex(TrafficColumn::url);
    const int statusColumn = trafficColumnIndex(TrafficColumn::statusText);
    const TrafficColumnSpec& urlSpec = trafficColumn(TrafficColumn::url);
    const TrafficColumnSpec& statusSpec = trafficColumn(TrafficColumn::statusText);
    int others = 0;
    for (int i = 0; i < header->count(); ++i) {
        if (i != url && i != statusColumn) {
            others += header->sectionSize(i);
        }
    }
    int statusWidth = header->sectionSize(statusColumn);
    if (!statusWidthChosen_) {
        const int surplus = viewport()->width() - others - statusSpec.width - urlSpec.width;
        statusWidth =
            statusSpec.width + std::clamp(surplus, 0, std::max(0, roomyStatusWidth() - statusSpec.width));
    }
    const int urlWidth = std::max(viewport()->width() - others - statusWidth, urlSpec.minimumWidth);
    if (header->sectionSize(statusColumn) == statusWidth && header->sectionSize(url) == urlWidth) {
        return;
    }
    adjustingColumns_ = true;
    header->resizeSection(statusColumn, statusWidth);
    header->resizeSection(url, urlWidth);
    adjustingColumns_ = false;
}
