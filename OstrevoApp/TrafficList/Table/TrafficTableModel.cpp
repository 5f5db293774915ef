#include "TrafficList/Table/TrafficTableModel.h"

#include "Platform/KeptUntilExit.h"
#include "Platform/MainThread.h"
#include "Platform/ParallelSlices.h"
#include "Platform/Scheduler.h"
#include "Traffic/EntryReader.h"
#include "Traffic/TrafficEntryDisplay.h"
#include "TrafficList/Model/TrafficListViewModel.h"
#include "TrafficList/Model/TrafficRowIndicators.h"
#include "TrafficList/Table/TrafficRowAlignment.h"
#include "TrafficList/Table/TrafficRowReuse.h"
#include "TrafficList/Table/TrafficTableCells.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScopedValueRollback>

#include <algorithm>

namespace {

// The list an update replaces may hold the last reference to a whole snapshot; freeing 100,000 entries is
// left to a worker so the main thread is not held up by it.
struct ReleasedInBackground {
    Platform::Scheduler& scheduler;
    TrafficEntryList list;
    ~ReleasedInBackground() {
        if (list.dropFreesLittle()) {
            return; // a push's list shares nearly all it holds: waking a worker would cost more
        }
        scheduler.background(nullptr, [list = std::move(list)]() mutable { TrafficEntryList().swap(list); },
                             {});
    }
};

// Rows below this are matched on the main thread alone.
constexpr qsizetype parallelIndicatorRows = 4096;

} // namespace

QString TrafficTableModel::columnTitle(TrafficColumn column, const TrafficListSortMode& mode) {
    const QString base = QString::fromUtf8(trafficColumn(column).title);
    if (mode.isCaptureOrder() || mode.column != column) {
        return base;
    }
    const QString arrow = mode.ascending ? QStringLiteral("\u2191") : QStringLiteral("\u2193");
    return base.isEmpty() ? arrow : base + QLatin1Char(' ') + arrow;
}

TrafficTableModel::TrafficTableModel(TrafficListViewModel* viewModel, QObject* parent)
    : QAbstractTableModel(parent), viewModel_(viewModel) {
    if (!viewModel) {
        return;
    }
    // Any of these may change the rows, their order or their looks; bursts collapse into one update.
    const auto schedule = [this] { scheduleUpdate(); };
    connect(viewModel, &TrafficListViewModel::filteredEntriesChanged, this, schedule);
    connect(viewModel, &TrafficListViewModel::listSortModeChanged, this, schedule);
    connect(viewModel, &TrafficListViewModel::listRefreshEpochChanged, this, schedule);
    connect(viewModel, &TrafficListViewModel::selectedEntryChanged, this, schedule);
    connect(&viewModel->rowIndicators(), &TrafficRowIndicators::sourcesChanged, this,
            &TrafficTableModel::recomputeIndicators);
    scheduleUpdate();
}

TrafficTableModel::~TrafficTableModel() {
    Platform::KeptUntilExit::keep(std::move(rows_), std::move(entries_));
}

void TrafficTableModel::setVisibleRowsProvider(std::function<std::pair<int, int>()> provider) {
    visibleRows_ = std::move(provider);
}

int TrafficTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int TrafficTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : trafficColumnCount;
}

const TrafficTableRow* TrafficTableModel::rowAt(int row) const {
    return row >= 0 && row < int(rows_.size()) ? &rows_[row] : nullptr;
}

const TrafficHead* TrafficTableModel::entryAt(int row) const {
    const TrafficTableRow* record = rowAt(row);
    // While rows are being removed the list is already the shorter one.
    if (!record || row >= entries_.size()) {
        return nullptr;
    }
    return record->shownCopy ? static_cast<const TrafficHead*>(record->shownCopy.get()) : &entries_.at(row);
}

QVariant TrafficTableModel::data(const QModelIndex& index, int role) const {
    const TrafficColumnSpec* columnDef = index.isValid() ? trafficColumnAt(index.column()) : nullptr;
    const TrafficTableRow* row = rowAt(index.row());
    const TrafficHead* shown = entryAt(index.row());
    if (!columnDef || !row || !shown) {
        return {};
    }
    const TrafficHead& entry = *shown;
    const TrafficColumn column = columnDef->id;
    const bool isStatus = column == TrafficColumn::status;
    const bool isTime = column == TrafficColumn::time;
    const bool isCode = column == TrafficColumn::code;

    switch (role) {
    case EntryIdRole:
        return entry.id.text();
    case Qt::DisplayRole:
        return columnDef->text(row->texts(entry));
    case ColorNameRole:
        if (isStatus || isCode) {
            return row->texts(entry).colorName;
        }
        return isTime ? QStringLiteral("secondary") : QStringLiteral("label");
    case Qt::ForegroundRole: {
        const QPalette palette = QGuiApplication::palette();
        if (isStatus || isCode) {
            return trafficStatusColor(row->texts(entry).colorName, palette);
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
        if (column == TrafficColumn::statusText) {
            const QString hint = untrustedCertificateHint(entry);
            return hint.isEmpty() ? QVariant() : QVariant(hint);
        }
        if (isTime) {
            const QString tooltip = row->breakpointTooltip();
            return tooltip.isEmpty() ? QVariant() : QVariant(tooltip);
        }
        return {};
    case BreakpointGlyphRole:
        if (!isTime) {
            return QString();
        }
        if (row->has(RowIndicator::activeBreakpoint)) {
            return QStringLiteral("smallcircle.filled.circle.fill");
        }
        return row->has(RowIndicator::breakpointRule) ? QStringLiteral("smallcircle.filled.circle")
                                                      : QString();
    case BreakpointGlyphOpacityRole:
        return row->has(RowIndicator::activeBreakpoint) ? 1.0 : 0.78;
    default:
        return {};
    }
}

QVariant TrafficTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    const TrafficColumnSpec* columnDef = orientation == Qt::Horizontal ? trafficColumnAt(section) : nullptr;
    if (!columnDef) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return columnTitle(columnDef->id, lastListSortMode_);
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
    // The update reads the view model when it runs; only the last one queued does the work, and it runs
    // after every change that queued one.
    const quint64 sequence = ++tableUpdateSequence_;
    QPointer<TrafficTableModel> self(this);
    Platform::postMain([self, sequence] {
        if (self) {
            self->applyTableUpdate(sequence);
        }
    });
}

void TrafficTableModel::takeSelectionCopy(TrafficTableRow& record, int row) const {
    takeSelectionCopy(record, entries_.at(row));
}

void TrafficTableModel::takeSelectionCopy(TrafficTableRow& record, const TrafficRow& listed) const {
    record.shownCopy = viewModel_->showsSelectionCopy(listed)
                           ? std::make_shared<const TrafficEntry>(viewModel_->rowEntryFor(listed))
                           : nullptr;
}

std::pair<int, int> TrafficTableModel::fullCopyRows() const {
    const int count = int(rows_.size());
    if (!visibleRows_) {
        return {0, count - 1};
    }
    const auto [first, last] = visibleRows_();
    const int page = std::max(50, last - first + 1);
    return {std::max(0, first - page), std::min(count - 1, std::max(first, last) + page)};
}

void TrafficTableModel::readFullCopies() {
    if (!viewModel_ || rows_.empty()) {
        return;
    }
    const TrafficRowIndicators::Pass pass = viewModel_->rowIndicators().pass();
    if (!pass.needsBody()) {
        return;
    }
    const auto [first, last] = fullCopyRows();
    const QStringList ids =
        fullCopies_.idsToRead(entries_, first, std::min<qsizetype>(last, entries_.size() - 1), pass);
    // In batches, so the first rows are marked before the last are read.
    constexpr qsizetype batch = 256;
    for (qsizetype at = 0; at < ids.size(); at += batch) {
        QPointer<TrafficTableModel> self(this);
        viewModel_->entryReader().readAll(ids.mid(at, batch), this,
                                          [self, pass](const QList<TrafficEntry>& copies) {
                                              if (self) {
                                                  self->takeFullCopies(pass, copies);
                                              }
                                          });
    }
}

void TrafficTableModel::visibleRowsChanged() {
    if (!viewModel_ || rows_.empty()) {
        return;
    }
    const TrafficRowIndicators::Pass pass = viewModel_->rowIndicators().pass();
    if (!pass.needsBody()) {
        return;
    }
    const auto [first, last] = fullCopyRows();
    for (int row = first; row <= last && row < entries_.size(); ++row) {
        TrafficTableRow& record = rows_[row];
        const RowIndicators bits = fullCopies_.bits(entries_.at(row), pass, record.indicators);
        if (bits != record.indicators) {
            record.indicators = bits;
            reloadRows(row, row);
        }
    }
    readFullCopies();
}

void TrafficTableModel::takeFullCopies(const TrafficRowIndicators::Pass& pass,
                                       const QList<TrafficEntry>& copies) {
    if (!viewModel_ || !pass.judgesAlike(viewModel_->rowIndicators().pass())) {
        return; // the rules changed meanwhile; their recomputation asks again
    }
    fullCopies_.take(pass, copies);
    // Only the rows read for can show them; a row scrolled to later takes its marks then.
    QHash<EntryId, int> rowById;
    for (const TrafficEntry& copy : copies) {
        rowById.insert(copy.id, -1);
    }
    const auto [first, last] = fullCopyRows();
    for (qsizetype i = first; i <= last && i < entries_.size(); ++i) {
        if (const auto it = rowById.find(entries_.at(i).id); it != rowById.end()) {
            it.value() = int(i);
        }
    }
    for (const int row : std::as_const(rowById)) {
        if (row < 0) {
            continue;
        }
        TrafficTableRow& record = rows_[row];
        const RowIndicators bits = fullCopies_.bits(entries_.at(row), pass, record.indicators);
        if (bits != record.indicators) {
            record.indicators = bits;
            reloadRows(row, row);
        }
    }
}

TrafficTableRow TrafficTableModel::makeRow(int row, const TrafficRowIndicators::Pass& indicators) const {
    return makeRow(entries_.at(row), indicators);
}

TrafficTableRow TrafficTableModel::makeRow(const TrafficRow& listed,
                                           const TrafficRowIndicators::Pass& indicators) const {
    TrafficTableRow record;
    record.indicators = fullCopies_.bits(listed, indicators);
    takeSelectionCopy(record, listed);
    return record;
}

TrafficTableRow TrafficTableModel::recordFor(const TrafficRow& listed, qsizetype before,
                                             const TrafficRowIndicators::Pass& indicators) const {
    if (before < 0) {
        return makeRow(listed, indicators);
    }
    TrafficTableRow record = rows_[before];
    takeSelectionCopy(record, listed);
    if (record.shownCopy || rows_[before].shownCopy) {
        record.forgetTexts();
    }
    return record;
}

std::vector<TrafficTableRow> TrafficTableModel::rebuiltRows(const TrafficEntryList& oldEntries, int first,
                                                            bool oldInTimeOrder) const {
    const std::vector<qsizetype> shownAt =
        reusableTrafficRows(oldEntries, qsizetype(rows_.size()), entries_, first, oldInTimeOrder);
    const TrafficRowIndicators::Pass indicators = viewModel_->rowIndicators().pass();
    std::vector<TrafficTableRow> rows;
    rows.reserve(shownAt.size());
    for (qsizetype i = first; i < entries_.size(); ++i) {
        rows.push_back(recordFor(entries_.at(i), shownAt[size_t(i - first)], indicators));
    }
    return rows;
}

void TrafficTableModel::applyTableUpdate(quint64 sequence) {
    if (sequence != tableUpdateSequence_ || !viewModel_) {
        return; // a later update is queued and will do the work
    }
    if (swapIn_) {
        return; // the rows being built go in first; the latest update follows them
    }
    TrafficListViewModel& vm = *viewModel_;
    const TrafficEntryList& next = vm.filteredEntries();
    const bool resort = !(vm.listSortMode() == lastListSortMode_);
    // The rows shown keep their place when every one of them still holds the exchange at its index
    // (comparing the two ends alone would let a row show another exchange than the list holds there): the
    // list is the same, or the same with new rows at the end. Rows in the chunks both lists share are the
    // same rows, so only those after the shared start are compared.
    TrafficRowAlignment alignment;
    if (!resort && !rows_.empty()) {
        alignment = alignTrafficRows(entries_, next, vm.scheduler().slicePool());
    }
    const int epoch = vm.listRefreshEpoch();
    const bool epochChanged = epoch != lastListRefreshEpoch_;
    lastListRefreshEpoch_ = epoch;
    if (startSwapIn(next, resort, alignment)) {
        return;
    }
    const QScopedValueRollback<bool> applying(applyingUpdate_, true);
    const ReleasedInBackground old{vm.scheduler(), std::exchange(entries_, next)};

    bool redrawn = false;
    if (resort) {
        lastListSortMode_ = vm.listSortMode();
        resortRows(old.list);
        redrawn = true;
    } else {
        redrawn = applyRowChanges(old.list, epochChanged, alignment);
    }
    if (refreshSelectionRows()) {
        redrawn = true;
    }
    readFullCopies();
    if (redrawn) {
        emit selectionSyncRequested();
    }
}

void TrafficTableModel::resortRows(const TrafficEntryList& oldEntries) {
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    replaceRowsFrom(0, rebuiltRows(oldEntries, 0, false));
    reloadAllRowsInPlace();
}

bool TrafficTableModel::applyRowChanges(const TrafficEntryList& oldEntries, bool epochChanged,
                                        const TrafficRowAlignment& alignment) {
    const int count = int(entries_.size());
    const int shown = int(rows_.size());
    if (count > shown) {
        growRows(oldEntries, alignment);
        return true;
    }
    if (count < shown) {
        shrinkRows(oldEntries, alignment);
        return true;
    }
    if (count == 0 || (alignment.kept == shown && alignment.changed.empty() && !epochChanged)) {
        return false;
    }
    if (alignment.kept < shown) {
        // Same length, other rows or another order.
        rebuildRowsFrom(oldEntries, alignment);
    } else if (!alignment.changed.empty()) {
        updateRows(alignment.changed);
    } else {
        reloadVisibleRows(count); // the rows' looks changed without their exchanges (interception rules)
    }
    return true;
}

int TrafficTableModel::rowOfEntry(const QString& id, int hint) const {
    if (hint >= 0 && hint < entries_.size() && entries_.at(hint).id == id) {
        return hint;
    }
    for (qsizetype i = 0; i < qsizetype(rows_.size()) && i < entries_.size(); ++i) {
        if (entries_.at(i).id == id) {
            return int(i);
        }
    }
    return -1;
}

bool TrafficTableModel::refreshSelectionRows() {
    // Only the row of the selection last shown can show a copy of its exchange, and only the row of the
    // selection now ought to; each is redrawn when it now looks different.
    const std::optional<TrafficEntry>& selected = viewModel_->selectedEntry();
    const QString id = selected ? selected->id.text() : QString();
    const int previousRow = lastSelectionId_.isEmpty() ? -1 : rowOfEntry(lastSelectionId_, lastSelectionRow_);
    const int row =
        id.isEmpty() ? -1 : (id == lastSelectionId_ ? previousRow : rowOfEntry(id, lastSelectionRow_));
    lastSelectionId_ = id;
    lastSelectionRow_ = row;
    std::set<int> changed;
    for (const int candidate : {previousRow, row}) {
        if (candidate < 0) {
            continue;
        }
        TrafficTableRow& record = rows_[candidate];
        const std::shared_ptr<const TrafficEntry> before = record.shownCopy;
        takeSelectionCopy(record, candidate);
        const TrafficRow& listed = entries_.at(candidate);
        if (!trafficRowsLookSame(before ? *before : listed, record.shownCopy ? *record.shownCopy : listed)) {
            changed.insert(candidate);
        }
    }
    updateRows(changed);
    return !changed.empty();
}

void TrafficTableModel::updateRows(const std::set<int>& rows) {
    if (rows.empty()) {
        return;
    }
    const TrafficRowIndicators::Pass pass = viewModel_->rowIndicators().pass();
    for (int row : rows) {
        if (row < 0 || row >= int(rows_.size())) {
            continue;
        }
        TrafficTableRow& record = rows_[row];
        record.forgetTexts();
        takeSelectionCopy(record, row);
        record.indicators = fullCopies_.bits(entries_.at(row), pass);
        reloadRows(row, row);
    }
}

void TrafficTableModel::refreshChangedRows(const TrafficEntryList& oldEntries, int first, int end,
                                           const std::function<int(int)>& oldRow) {
    const TrafficRowIndicators::Pass indicators = viewModel_->rowIndicators().pass();
    for (int i = first; i < std::min(end, int(rows_.size())); ++i) {
        const int before = oldRow(i);
        if (before >= 0 && before < oldEntries.size() && oldEntries[before].id == entries_.at(i).id &&
            trafficRowsLookSame(oldEntries[before], entries_.at(i)) && !rows_[i].shownCopy) {
            continue;
        }
        if (before < 0 || before >= oldEntries.size() || oldEntries[before].id != entries_.at(i).id) {
            continue; // the inserted row, built just now
        }
        rows_[i] = makeRow(i, indicators);
        reloadRows(i, i);
    }
}

void TrafficTableModel::recomputeIndicators(int sources) {
    if (swapIn_) {
        // The records built so far copied the marks before the rules changed: built again from the start.
        swapIn_.reset();
        scheduleUpdate();
    }
    if (rows_.empty() || !viewModel_) {
        return;
    }
    const TrafficRowIndicators::Pass pass = viewModel_->rowIndicators().pass(sources);
    fullCopies_.keepJudgedBy(viewModel_->rowIndicators().pass());
    std::vector<RowIndicators> bits(size_t(rows_.size()));
    // The matchers only read the rules and the rows, so a long list is matched in slices at once.
    Platform::runInSlices(viewModel_->scheduler().slicePool(), qsizetype(rows_.size()), parallelIndicatorRows,
                          [&](qsizetype first, qsizetype last, int) {
                              for (qsizetype i = first; i < last; ++i) {
                                  bits[size_t(i)] =
                                      fullCopies_.bits(entries_.at(i), pass, rows_[i].indicators);
                              }
                          });

    int first = -1;
    int last = -1;
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        if (bits[size_t(i)] != rows_[i].indicators) {
            rows_[i].indicators = bits[size_t(i)];
            if (first < 0) {
                first = int(i);
            }
            last = int(i);
        }
    }
    if (first >= 0) {
        reloadRows(first, last);
    }
    readFullCopies();
}

TrafficListViewModel* TrafficTableModel::viewModel() const {
    return viewModel_;
}
