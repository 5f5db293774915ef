#pragma once

#include "TrafficList/Model/TrafficColumns.h"
#include "TrafficList/Model/TrafficListSort.h"
#include "TrafficList/Model/TrafficRowIndicators.h"
#include "TrafficList/Model/TrafficTableRow.h"
#include "TrafficList/Table/FullCopyMarks.h"
#include "TrafficList/Table/TrafficTableRows.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class TrafficListViewModel;
struct TrafficRowAlignment;

// The traffic table's model. It owns one plain row record per row (the exchange, its cell texts and its
// indicator bits), built from the view model's list. Every change of the view model schedules one deferred
// update (a later one supersedes an earlier one still queued), which compares the list with the rows shown
// and applies the smallest change that fits: rows appended, one row inserted or removed, some rows redrawn
// in place. The model is never reset, so
// selection and scrolling survive live capture. A rule change recomputes the affected indicator bits over
// all rows at once and redraws the range of rows whose bits changed.
class TrafficTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        // Symbol name of the breakpoint glyph of the time column, empty when none is shown.
        BreakpointGlyphRole,
        // Opacity of that glyph (0.78 for an armed rule, 1 for a paused exchange).
        BreakpointGlyphOpacityRole,
        // The text colour by name: "label", "secondary", or a status colour name.
        ColorNameRole,
    };

    // The column's title, with " ↑"/" ↓" on the sorted column (the arrow alone for the untitled status
    // column).
    static QString columnTitle(TrafficColumn column, const TrafficListSortMode& mode);

    explicit TrafficTableModel(TrafficListViewModel* viewModel, QObject* parent = nullptr);
    // At quit the records are kept, not freed (Platform::KeptUntilExit).
    ~TrafficTableModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    TrafficListViewModel* viewModel() const;
    // The record drawn in that row, or null outside the rows shown.
    const TrafficTableRow* rowAt(int row) const;
    // The exchange drawn in that row, or null outside the rows shown.
    const TrafficHead* entryAt(int row) const;
    const TrafficListSortMode& lastListSortMode() const { return lastListSortMode_; }

    // Rows currently under the viewport (first, last); without it every row counts as visible.
    void setVisibleRowsProvider(std::function<std::pair<int, int>()> provider);

    // Queues an update from the view model's state as it is now.
    void scheduleUpdate();
    // The rows under the viewport changed (scrolled, resized): those that wait on a full copy ask for it,
    // and those whose copy came meanwhile take its marks.
    void visibleRowsChanged();

    // True while an update changes the rows: selection changes the view makes on its own meanwhile (a removed
    // selected row hands the selection to its neighbour) are not the user's and are put right afterwards.
    bool isApplyingUpdate() const { return applyingUpdate_; }

    // Updates that make more records than this build them over several turns of the event loop, this many
    // a turn, so no turn grows with the rows found.
    static constexpr qsizetype defaultSwapInSliceRows = 16384;
    void setSwapInSliceRows(qsizetype rows) { swapInSliceRows_ = std::max<qsizetype>(1, rows); }
    // Whether the records of a new list are being built now (the rows shown are still the last list's).
    bool swapInUnderWay() const { return swapIn_ != nullptr; }

signals:
    // An update changed what the table shows; the view then brings its selection in line.
    void selectionSyncRequested();

private:
    void applyTableUpdate(quint64 sequence);
    // The sort changed: every row rebuilt and redrawn.
    void resortRows(const TrafficEntryList& oldEntries);
    // The rows follow entries_, which replaced oldEntries; false when nothing needed redrawing.
    bool applyRowChanges(const TrafficEntryList& oldEntries, bool epochChanged,
                         const TrafficRowAlignment& alignment);
    void growRows(const TrafficEntryList& oldEntries, const TrafficRowAlignment& alignment);
    void shrinkRows(const TrafficEntryList& oldEntries, const TrafficRowAlignment& alignment);
    void rebuildRowsFrom(const TrafficEntryList& oldEntries, const TrafficRowAlignment& alignment);
    // The rows of the selection before and now take or drop the selection's copy; true when one was redrawn.
    bool refreshSelectionRows();
    // The row of that exchange, tried at hint first; -1 when none.
    int rowOfEntry(const QString& id, int hint) const;
    // Reads, off the main thread, the full copies of the rows on screen (and a page around them) whose bits
    // wait on them: a rule on the request body costs what is shown, never the whole list.
    void readFullCopies();
    // The rows whose full copies are read: those under the viewport and a page either side; every row
    // without a viewport.
    std::pair<int, int> fullCopyRows() const;
    void takeFullCopies(const TrafficRowIndicators::Pass& pass, const QList<TrafficEntry>& copies);
    // A record for row i of entries_, its bits computed by the pass.
    TrafficTableRow makeRow(int row, const TrafficRowIndicators::Pass& indicators) const;
    TrafficTableRow makeRow(const TrafficRow& listed, const TrafficRowIndicators::Pass& indicators) const;
    // The record of rows_[before] for a row showing listed, or a new one when before is -1.
    TrafficTableRow recordFor(const TrafficRow& listed, qsizetype before,
                              const TrafficRowIndicators::Pass& indicators) const;
    void takeSelectionCopy(TrafficTableRow& record, int row) const;
    void takeSelectionCopy(TrafficTableRow& record, const TrafficRow& listed) const;
    // The records for entries_ from row first on, reusing the record of an exchange that looks as it did in
    // oldEntries (whose rows before first hold the same exchanges).
    // oldInTimeOrder: the rows shown were in capture order, so ascending by request time.
    std::vector<TrafficTableRow> rebuiltRows(const TrafficEntryList& oldEntries, int first,
                                             bool oldInTimeOrder) const;
    // After one row was inserted or removed: refreshes and redraws the rows from first on (before end)
    // whose exchange changed; oldRow maps a row to its row before the change.
    void refreshChangedRows(const TrafficEntryList& oldEntries, int first, int end,
                            const std::function<int(int)>& oldRow);
    void updateRows(const std::set<int>& rows);
    void recomputeIndicators(int sources);
    void insertRows(int first, std::vector<TrafficTableRow> rows);
    void removeRowRange(int first, int last);
    // The row count follows the view model without a reset, the records from row first on replaced by rows;
    // the rows are redrawn next.
    void replaceRowsFrom(int first, std::vector<TrafficTableRow> rows);
    void reloadAllRowsInPlace();
    void reloadRows(int first, int last);
    void reloadVisibleRows(int rowCount);

    // ---- a long list's new rows, built a slice per turn of the event loop (TrafficTableSwapIn.cpp) ----
    struct SwapIn;
    // Starts building the records for next when the update would make more of them, or look through more
    // rows shown, than a slice holds; false when it is applied at once. The rows shown stay as they are until every record is built.
    bool startSwapIn(const TrafficEntryList& next, bool resort, const TrafficRowAlignment& alignment);
    // Builds the next slice of records on a later turn of the event loop, one slice a turn.
    void postSwapInSlice(const std::shared_ptr<SwapIn>& swap);
    void continueSwapIn(const std::shared_ptr<SwapIn>& swap);
    void finishSwapIn();
    // Every row replaced by rows at once; the records let go are freed off the main thread.
    void swapInRows(TrafficTableRows rows);

    QPointer<TrafficListViewModel> viewModel_;
    // The view model's list as of the last update, shared with it: row i shows entries_.at(i). Read only
    // through const access, which never copies the list.
    TrafficEntryList entries_;
    TrafficTableRows rows_;
    int lastListRefreshEpoch_ = -1;
    // The selection as of the last update, and its row then.
    QString lastSelectionId_;
    int lastSelectionRow_ = -1;
    TrafficListSortMode lastListSortMode_ = TrafficListSortMode::captureOrder();
    quint64 tableUpdateSequence_ = 0;
    bool applyingUpdate_ = false;
    std::function<std::pair<int, int>()> visibleRows_;
    FullCopyMarks fullCopies_;
    std::shared_ptr<SwapIn> swapIn_;
    qsizetype swapInSliceRows_ = defaultSwapInSliceRows;
};
