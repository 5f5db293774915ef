#pragma once

#include <QPointer>
#include <QTableView>

class QMenu;
class TrafficCellDelegate;
class TrafficListViewModel;
class TrafficTableContextMenu;
class TrafficTableModel;

// The traffic table: seven columns over the view model's rows, header clicks that toggle the sort, the row
// menu, and the selection kept in step with the view model in both directions.
class TrafficListTableView : public QTableView {
    Q_OBJECT

public:
    explicit TrafficListTableView(TrafficListViewModel* viewModel, QWidget* parent = nullptr);

    static constexpr int rowHeight = 36;

    TrafficTableModel* trafficModel() const { return model_; }
    // The row menu as it would open over that row; empty when the row shows nothing.
    QMenu* menuForRow(int row);

    // The view model's selection pushed into the table.
    void syncSelection();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    void onHeaderClicked(int section);
    void onSelectionChanged();
    void onContextMenuRequested(const QPoint& position);
    void enforceMinimumWidth(int section, int oldSize, int newSize);
    void onRowCountChanged(int oldCount, int newCount);
    std::pair<int, int> visibleRowRange() const;
    int roomyStatusWidth() const;
    // The URL column takes what the others leave; the Status column first takes what its labels need.
    void fitColumns();

    QPointer<TrafficListViewModel> viewModel_;
    TrafficTableModel* model_ = nullptr;
    TrafficCellDelegate* delegate_ = nullptr;
    TrafficTableContextMenu* contextMenu_ = nullptr;
    QMenu* menu_ = nullptr;
    // The first row of the rows being inserted, until the row count follows.
    int insertingAt_ = -1;
    bool syncingSelection_ = false;
    bool adjustingColumns_ = false;
    bool statusWidthChosen_ = false; // the user dragged the Status column: its width is theirs
};
