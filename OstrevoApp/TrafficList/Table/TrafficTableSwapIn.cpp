// The swap-in of TrafficTableModel: a long list's new records (a search or group narrowing a million rows,
// another order) are built a slice per turn of the event loop, the rows they reuse found off the main
// thread, and replace the rows shown at once when all are built.

#include "TrafficList/Table/TrafficTableModel.h"

#include "Platform/MainThread.h"
#include "Platform/Scheduler.h"
#include "TrafficList/Model/TrafficListViewModel.h"
#include "TrafficList/Table/TrafficRowAlignment.h"
#include "TrafficList/Table/TrafficRowReuse.h"

#include <QScopedValueRollback>

struct TrafficTableModel::SwapIn {
    TrafficEntryList next;
    TrafficListSortMode mode;
    bool resort = false;
    // The records of the rows before kept are the rows shown; changed are those among them to refresh.
    qsizetype kept = 0;
    std::set<int> changed;
    // The rows shown are all kept, the new ones appended after them.
    bool appended = false;
    // For each row from kept on, the row shown whose record it reuses (-1: a new record); known once the
    // worker that finds them is done.
    std::vector<qsizetype> shownAt;
    bool matched = false;
    TrafficTableRows rows;
    // A slice is posted and not yet run.
    bool posted = false;
};

bool TrafficTableModel::startSwapIn(const TrafficEntryList& next, bool resort,
                                    const TrafficRowAlignment& alignment) {
    const qsizetype count = next.size();
    const qsizetype shown = qsizetype(rows_.size());
    // One row in or out is placed where it goes; the rows that stay are not rebuilt.
    if (!resort && (count == shown + 1 || count + 1 == shown || (count == shown && alignment.kept == shown))) {
        return false;
    }
    const qsizetype kept = resort ? 0 : std::min(alignment.kept, count);
    // Finding the records to keep walks the rows shown after kept too: a search narrowing a long list to a
    // few rows is built here as well.
    if (std::max(count, shown) - kept <= swapInSliceRows_) {
        return false;
    }
    auto swap = std::make_shared<SwapIn>();
    swap->next = next;
    swap->mode = viewModel_->listSortMode();
    swap->resort = resort;
    swap->kept = kept;
    swap->changed = alignment.changed;
    swap->appended = !resort && kept == shown;
    swapIn_ = swap;
    if (swap->appended) {
        swap->shownAt.assign(size_t(count - kept), -1);
        swap->matched = true;
        postSwapInSlice(swap);
        return true;
    }
    // The rows shown stay as they are until the swap-in is over, and the lists are shared copies: both are
    // read by the worker alone meanwhile.
    auto shownAt = std::make_shared<std::vector<qsizetype>>();
    const bool inTimeOrder = !resort && lastListSortMode_.isCaptureOrder();
    viewModel_->scheduler().background(
        this,
        [shownAt, shownList = entries_, shownCount = shown, next, kept, inTimeOrder] {
            *shownAt = reusableTrafficRows(shownList, shownCount, next, kept, inTimeOrder);
        },
        [this, swap, shownAt] {
            if (swapIn_ != swap) {
                return;
            }
            swap->shownAt = std::move(*shownAt);
            swap->matched = true;
            postSwapInSlice(swap);
        });
    // The rows kept are copied while the worker looks.
    postSwapInSlice(swap);
    return true;
}

void TrafficTableModel::postSwapInSlice(const std::shared_ptr<SwapIn>& swap) {
    if (swap->posted) {
        return;
    }
    swap->posted = true;
    Platform::postMainWeak(this, [this, swap] {
        swap->posted = false;
        continueSwapIn(swap);
    });
}

void TrafficTableModel::continueSwapIn(const std::shared_ptr<SwapIn>& swap) {
    if (swapIn_ != swap || !viewModel_) {
        return;
    }
    SwapIn& s = *swap;
    const qsizetype count = s.next.size();
    qsizetype at = qsizetype(s.rows.size());
    const qsizetype end = std::min(count, at + swapInSliceRows_);
    if (at < s.kept) {
        for (; at < std::min(end, s.kept); ++at) {
            s.rows.push_back(rows_[at]);
        }
    } else if (s.matched) {
        const TrafficRowIndicators::Pass indicators = viewModel_->rowIndicators().pass();
        auto listed = s.next.cbegin() + at;
        for (; at < end; ++at, ++listed) {
            s.rows.push_back(recordFor(*listed, s.shownAt[size_t(at - s.kept)], indicators));
        }
    } else {
        return; // the worker's answer carries on
    }
    if (at == count) {
        finishSwapIn();
        return;
    }
    if (at < s.kept || s.matched) {
        postSwapInSlice(swap);
    }
}

void TrafficTableModel::finishSwapIn() {
    const std::shared_ptr<SwapIn> swap = std::exchange(swapIn_, nullptr);
    const QScopedValueRollback<bool> applying(applyingUpdate_, true);
    const int count = int(swap->next.size());
    TrafficEntryList old = std::exchange(entries_, swap->next);
    if (swap->resort) {
        lastListSortMode_ = swap->mode;
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    }
    swapInRows(std::move(swap->rows));
    if (swap->resort) {
        reloadAllRowsInPlace();
    } else {
        if (!swap->appended && swap->kept < count) {
            reloadRows(int(swap->kept), count - 1);
        }
        updateRows(swap->changed);
    }
    refreshSelectionRows();
    // Marks that came for the rows shown while the records were built are taken by the rows on screen now;
    // the rows on screen without theirs ask for them.
    visibleRowsChanged();
    emit selectionSyncRequested();
    // What changed meanwhile follows like any other change.
    scheduleUpdate();
    if (!old.dropFreesLittle()) {
        viewModel_->scheduler().background(
            nullptr, [list = std::move(old)]() mutable { TrafficEntryList().swap(list); }, {});
    }
}

void TrafficTableModel::swapInRows(TrafficTableRows rows) {
    const int count = int(rows.size());
    const int shown = int(rows_.size());
    if (count > shown) {
        beginInsertRows({}, shown, count - 1);
        rows_.swap(rows);
        endInsertRows();
    } else if (count < shown) {
        beginRemoveRows({}, count, shown - 1);
        rows_.swap(rows);
        endRemoveRows();
    } else {
        rows_.swap(rows);
    }
    if (rows.size() > swapInSliceRows_) {
        viewModel_->scheduler().background(
            nullptr, [dropped = std::make_shared<TrafficTableRows>(std::move(rows))] { dropped->clear(); }, {});
    }
}
