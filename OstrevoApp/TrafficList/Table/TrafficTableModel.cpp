#include "TrafficList/Table/TrafficTableModel.h"

#include "Platform/MainThread.h"
#include "Traffic/TrafficEntryDisplay.h"
#include "TrafficList/Model/TrafficListViewModel.h"
#include "TrafficList/Model/TrafficRowViewModel.h"
#include "TrafficList/Table/TrafficTableCells.h"

#include <QGuiApplication>
#include <QPalette>

const QList<TrafficTableModel::ColumnSpec>& TrafficTableModel::columns() {
    static const QList<ColumnSpec> specs = {
        {"status", "", 20, 18},       {"url", "URL", 500, 120},          {"client", "Client", 100, 70},
        {"method", "Method", 72, 52}, {"statusText", "Status", 100, 72}, {"code", "Code", 52, 40},
        {"time", "Time", 92, 72},
    };
    return specs;
}

std::optional<int> TrafficTableModel::columnIndex(const QString& identifier) {
    const auto& specs = columns();
    for (int i = 0; i < specs.size(); ++i) {
        if (identifier == QLatin1String(specs[i].identifier)) {
            return i;
        }
    }
    return std::nullopt;
}

QString TrafficTableModel::columnTitle(const QString& identifier, const TrafficListSortMode& mode) {
    QString base = identifier;
    if (const auto index = columnIndex(identifier)) {
        base = QString::fromUtf8(columns()[*index].baseTitle);
    }
    if (mode.isCaptureOrder() || trafficListSortColumnRawValue(mode.column) != identifier) {
        return base;
    }
    const QString arrow = mode.ascending ? QStringLiteral("\u2191") : QStringLiteral("\u2193");
    return base.isEmpty() ? arrow : base + QLatin1Char(' ') + arrow;
}

std::optional<int> TrafficTableModel::singleInsertionIndex(const QStringList& oldIds,
                                                           const QStringList& newIds) {
    if (newIds.size() != oldIds.size() + 1) {
        return std::nullopt;
    }
    qsizetype cursor = 0;
    std::optional<int> inserted;
    for (qsizetype i = 0; i < newIds.size(); ++i) {
        if (cursor < oldIds.size() && newIds[i] == oldIds[cursor]) {
            ++cursor;
            continue;
        }
        if (inserted) {
            return std::nullopt;
        }
        inserted = int(i);
    }
    return inserted;
}

std::optional<int> TrafficTableModel::singleRemovalIndex(const QStringList& oldIds,
                                                         const QStringList& newIds) {
    if (oldIds.size() != newIds.size() + 1) {
        return std::nullopt;
    }
    if (newIds.isEmpty()) {
        return 0;
    }
    qsizetype k = 0;
    while (k < newIds.size() && oldIds[k] == newIds[k]) {
        ++k;
    }
    for (qsizetype i = k + 1; i < oldIds.size(); ++i) {
        if (oldIds[i] != newIds[i - 1]) {
            return std::nullopt;
        }
    }
    return int(k);
}

TrafficTableModel::TrafficTableModel(TrafficListViewModel* viewModel, QObject* parent)
    : QAbstractTableModel(parent), viewModel_(viewModel) {
    if (!viewModel) {
        return;
    }
    // Any of these may change the rows, their order or their looks; bursts collapse into one update.
    const auto schedule = [this] { scheduleUpdate(); };
    connect(viewModel, &TrafficListViewModel::displayedRowViewModelsChanged, this, schedule);
    connect(viewModel, &TrafficListViewModel::filteredEntriesChanged, this, schedule);
    connect(viewModel, &TrafficListViewModel::listSortModeChanged, this, schedule);
    connect(viewModel, &TrafficListViewModel::listRefreshEpochChanged, this, schedule);
    connect(viewModel, &TrafficListViewModel::rowsAppended, this, schedule);
    connect(viewModel, &TrafficListViewModel::rowsChangedInPlace, this, schedule);
    connect(viewModel, &TrafficListViewModel::rowsReloaded, this, schedule);
    connect(viewModel, &TrafficListViewModel::allRowsChanged, this, schedule);
    scheduleUpdate();
}

void TrafficTableModel::setVisibleRowsProvider(std::function<std::pair<int, int>()> provider) {
    visibleRows_ = std::move(provider);
}

int TrafficTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : lastRowCount_;
}

int TrafficTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns().size());
}

TrafficRowViewModel* TrafficTableModel::rowViewModelAt(int row) const {
    if (!viewModel_ || row < 0) {
        return nullptr;
    }
    const auto& rows = viewModel_->displayedRowViewModels();
    return row < rows.size() ? rows[row] : nullptr;
}

QVariant TrafficTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() >= columns().size()) {
        return {};
    }
    const TrafficRowViewModel* row = rowViewModelAt(index.row());
    if (!row) {
        return {};
    }
    const TrafficEntry& entry = row->entry();
    const QString identifier = QLatin1String(columns()[index.column()].identifier);
    const bool isStatus = index.column() == statusColumn;
    const bool isTime = index.column() == timeColumn;

    switch (role) {
    case EntryIdRole:
        return entry.id;
    case Qt::DisplayRole:
        return trafficCellText(identifier, *row);
    case ColorNameRole:
        if (isStatus || index.column() == codeColumn) {
            return statusColorName(entry);
        }
        return isTime ? QStringLiteral("secondary") : QStringLiteral("label");
    case Qt::ForegroundRole: {
        const QPalette palette = QGuiApplication::palette();
        if (isStatus || index.column() == codeColumn) {
            return trafficStatusColor(statusColorName(entry), palette);
        }
        return isTime ? secondaryLabelColor(palette) : palette.color(QPalette::Text);
    }
    case Qt::TextAlignmentRole:
        if (isStatus) {
            return int(Qt::AlignCenter);
        }
        return int((isTime ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case Qt::ToolTipRole:
        if (isStatus) {
            return statusDotTooltip(entry);
        }
        if (isTime && (row->hasActiveBreakpoint() || row->hasBreakpointRule()) &&
            !row->breakpointIndicatorTooltip().isEmpty()) {
            return row->breakpointIndicatorTooltip();
        }
        return {};
    case BreakpointGlyphRole:
        if (!isTime) {
            return QString();
        }
        if (row->hasActiveBreakpoint()) {
            return QStringLiteral("smallcircle.filled.circle.fill");
        }
        return row->hasBreakpointRule() ? QStringLiteral("smallcircle.filled.circle") : QString();
    case BreakpointGlyphOpacityRole:
        return row->hasActiveBreakpoint() ? 1.0 : 0.78;
    default:
        return {};
    }
}

QVariant TrafficTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columns().size()) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return columnTitle(QLatin1String(columns()[section].identifier), lastListSortMode_);
    }
    if (role == Qt::TextAlignmentRole) {
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

void TrafficTableModel::scheduleUpdate() {
    if (!viewModel_) {
        return;
    }
    const quint64 sequence = ++tableUpdateSequence_;
    Snapshot snapshot;
    const auto& rows = viewModel_->displayedRowViewModels();
    snapshot.rowCount = int(rows.size());
    snapshot.epoch = viewModel_->listRefreshEpoch();
    snapshot.sortMode = viewModel_->listSortMode();
    snapshot.ids.reserve(rows.size());
    for (const TrafficRowViewModel* row : rows) {
        snapshot.ids.append(row->entry().id);
    }
    QPointer<TrafficTableModel> self(this);
    Platform::postMain([self, sequence, snapshot] {
        if (self) {
            self->applyTableUpdate(sequence, snapshot);
        }
    });
}

void TrafficTableModel::record(const Snapshot& snapshot) {
    lastRowCount_ = snapshot.rowCount;
    lastListRefreshEpoch_ = snapshot.epoch;
    lastDisplayedEntryIds_ = snapshot.ids;
}

void TrafficTableModel::applyTableUpdate(quint64 sequence, const Snapshot& s) {
    if (sequence != tableUpdateSequence_ || !viewModel_) {
        return; // a later update is queued and will do the work
    }

    if (!(s.sortMode == lastListSortMode_)) {
        lastListSortMode_ = s.sortMode;
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
        noteNumberOfRowsChanged(s.rowCount);
        reloadAllRowsInPlace();
        record(s);
        emit selectionSyncRequested();
        return;
    }

    if (s.rowCount > lastRowCount_) {
        if (s.sortMode.isCaptureOrder()) {
            // New traffic arrives at the end; the rows already shown stay as they are.
            insertRowRange(lastRowCount_, s.rowCount - 1);
        } else if (lastRowCount_ == 0) {
            insertRowRange(0, s.rowCount - 1);
        } else if (const auto at = lastDisplayedEntryIds_.size() == lastRowCount_
                                       ? singleInsertionIndex(lastDisplayedEntryIds_, s.ids)
                                       : std::nullopt) {
            insertRowRange(*at, *at);
        } else {
            noteNumberOfRowsChanged(s.rowCount);
            reloadAllRowsInPlace();
        }
        record(s);
        emit selectionSyncRequested();
        return;
    }

    if (s.rowCount < lastRowCount_) {
        if (const auto at = lastDisplayedEntryIds_.size() == lastRowCount_
                                ? singleRemovalIndex(lastDisplayedEntryIds_, s.ids)
                                : std::nullopt) {
            removeRowRange(*at, *at);
        } else {
            noteNumberOfRowsChanged(s.rowCount);
            reloadAllRowsInPlace();
        }
        record(s);
        emit selectionSyncRequested();
        return;
    }

    if (s.rowCount == 0 || s.epoch == lastListRefreshEpoch_) {
        return;
    }
    lastListRefreshEpoch_ = s.epoch;
    if (s.ids == lastDisplayedEntryIds_) {
        const auto pending = viewModel_->pendingNSTableReloadRowIndexes();
        viewModel_->setPendingNSTableReloadRowIndexes(std::nullopt);
        if (pending && !pending->empty()) {
            for (int row : *pending) {
                if (row >= 0 && row < s.rowCount) {
                    reloadRows(row, row);
                }
            }
        } else {
            reloadVisibleRows(s.rowCount);
        }
    } else {
        viewModel_->setPendingNSTableReloadRowIndexes(std::nullopt);
        reloadAllRowsInPlace();
        lastDisplayedEntryIds_ = s.ids;
    }
    emit selectionSyncRequested();
}

void TrafficTableModel::insertRowRange(int first, int last) {
    if (last < first) {
        return;
    }
    beginInsertRows({}, first, last);
    lastRowCount_ += last - first + 1;
    endInsertRows();
}

void TrafficTableModel::removeRowRange(int first, int last) {
    if (last < first) {
        return;
    }
    beginRemoveRows({}, first, last);
    lastRowCount_ -= last - first + 1;
    endRemoveRows();
}

// The row count follows the view model at the end, without a reset; the rows themselves are redrawn next.
void TrafficTableModel::noteNumberOfRowsChanged(int count) {
    if (count > lastRowCount_) {
        insertRowRange(lastRowCount_, count - 1);
    } else if (count < lastRowCount_) {
        removeRowRange(count, lastRowCount_ - 1);
    }
}

void TrafficTableModel::reloadAllRowsInPlace() {
    if (lastRowCount_ > 0) {
        reloadRows(0, lastRowCount_ - 1);
    }
}

void TrafficTableModel::reloadRows(int first, int last) {
    emit dataChanged(index(first, 0), index(last, columnCount() - 1));
}

void TrafficTableModel::reloadVisibleRows(int rowCount) {
    if (!visibleRows_) {
        reloadAllRowsInPlace();
        return;
    }
    auto [first, last] = visibleRows_();
    first = std::max(first, 0);
    last = std::min(last, rowCount - 1);
    if (last < first) {
        reloadAllRowsInPlace();
        return;
    }
    reloadRows(first, last);
}

TrafficListViewModel* TrafficTableModel::viewModel() const {
    return viewModel_;
}
