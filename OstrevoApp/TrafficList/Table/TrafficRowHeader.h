#pragma once

#include <QHeaderView>

// The traffic table's row header (never shown): it places the rows, one height each, none hidden or moved.
// With every row alike, rows inserted or removed anywhere only add or drop sections at its end. Qt's own
// answer to removed rows asks every row left whether it is hidden, and moves every section after inserted
// ones: at a million rows, milliseconds for a single row.
class TrafficRowHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit TrafficRowHeader(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

private:
    void followRowCount(const QModelIndex& parent);
};
