// The row edits of TrafficTableModel: how its rows follow a list that grew, shrank or changed order, and
// the insert, remove and reload notices the view hears for them.

#include "TrafficList/Table/TrafficTableModel.h"

#include "Traffic/TrafficListChanges.h"
#include "TrafficList/Model/TrafficListViewModel.h"
#include "TrafficList/Model/TrafficRowIndicators.h"
#include "TrafficList/Table/TrafficRowAlignment.h"

#include <algorithm>

void TrafficTableModel::growRows(const TrafficEntryList& oldEntries, const TrafficRowAlignment& alignment) {
    const int count = int(entries_.size());
    const int shown = int(rows_.size());
    const int kept = int(alignment.kept);
    if (kept == shown) {
        // New traffic at the end; of the rows already shown only those whose exchange changed redraw.
        std::vector<TrafficTableRow> added;
        added.reserve(size_t(count - shown));
        const TrafficRowIndicators::Pass indicators = viewModel_->rowIndicators().pass();
        for (int i = shown; i < count; ++i) {
            added.push_back(makeRow(i, indicators));
        }
        insertRows(shown, std::move(added));
        updateRows(alignment.changed);
    } else if (const qsizetype same =
                   std::min<qsizetype>(sharedTrafficSuffix(oldEntries, entries_),
                                       std::min(oldEntries.size(), entries_.size()) - kept);
               const auto at =
                   entries_.size() != oldEntries.size() + 1
                       ? std::nullopt
                       : singleInsertionIndex(entryIdsFrom(oldEntries, kept, int(oldEntries.size() - same)),
                                              entryIdsFrom(entries_, kept, int(entries_.size() - same)))) {
        // The rows in the chunks both lists end with are the same rows: only those between are compared.
        const int row = kept + *at;
        insertRows(row, {makeRow(row, viewModel_->rowIndicators().pass())});
        refreshChangedRows(oldEntries, kept, int(entries_.size() - same),
                           [row](int i) { return i < row ? i : i - 1; });
        updateRows(alignment.changed);
    } else {
        rebuildRowsFrom(oldEntries, alignment);
    }
}

void TrafficTableModel::shrinkRows(const TrafficEntryList& oldEntries, const TrafficRowAlignment& alignment) {
    const int kept = int(alignment.kept);
    const qsizetype same = std::min<qsizetype>(sharedTrafficSuffix(oldEntries, entries_),
                                               std::min(oldEntries.size(), entries_.size()) - kept);
    // The ids are listed only when one row went: a list narrowed by a search is rebuilt at once.
    const auto at = oldEntries.size() != entries_.size() + 1
                        ? std::nullopt
                        : singleRemovalIndex(entryIdsFrom(oldEntries, kept, int(oldEntries.size() - same)),
                                             entryIdsFrom(entries_, kept, int(entries_.size() - same)));
    if (at) {
        const int row = kept + *at;
        removeRowRange(row, row);
        refreshChangedRows(oldEntries, kept, int(entries_.size() - same),
                           [row](int i) { return i < row ? i : i + 1; });
        updateRows(alignment.changed);
    } else {
        rebuildRowsFrom(oldEntries, alignment);
    }
}

void TrafficTableModel::rebuildRowsFrom(const TrafficEntryList& oldEntries,
                                        const TrafficRowAlignment& alignment) {
    // Rows from kept on replaced by the rebuilt ones and redrawn; the kept rows that changed redrawn too.
    const int kept = int(alignment.kept);
    const int count = int(entries_.size());
    replaceRowsFrom(kept, rebuiltRows(oldEntries, kept, lastListSortMode_.isCaptureOrder()));
    if (kept < count) {
        reloadRows(kept, count - 1);
    }
    updateRows(alignment.changed);
}

void TrafficTableModel::insertRows(int first, std::vector<TrafficTableRow> rows) {
    if (rows.empty()) {
        return;
    }
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    qsizetype at = first;
    for (TrafficTableRow& row : rows) {
        rows_.insert(at++, std::move(row));
    }
    endInsertRows();
}

void TrafficTableModel::removeRowRange(int first, int last) {
    if (last < first) {
        return;
    }
    beginRemoveRows({}, first, last);
    for (int row = last; row >= first; --row) {
        rows_.erase(row);
    }
    endRemoveRows();
}

void TrafficTableModel::replaceRowsFrom(int first, std::vector<TrafficTableRow> rows) {
    const int count = first + int(rows.size());
    const int shown = int(rows_.size());
    const auto place = [&] {
        rows_.truncate(first);
        for (TrafficTableRow& row : rows) {
            rows_.push_back(std::move(row));
        }
    };
    if (count > shown) {
        beginInsertRows({}, shown, count - 1);
        place();
        endInsertRows();
    } else if (count < shown) {
        beginRemoveRows({}, count, shown - 1);
        place();
        endRemoveRows();
    } else {
        place();
    }
}

void TrafficTableModel::reloadAllRowsInPlace() {
    if (!rows_.empty()) {
        reloadRows(0, int(rows_.size()) - 1);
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
