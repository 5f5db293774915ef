#pragma once

#include <QHeaderView>

// The traffic table's row header (never shown): it places the rows, one height each, none hidden or moved.
// With every row alike, rows inserted or removed anywhere only add or drop sections at its end. Qt's own
// answer to removed rows asks every row left whether it is hidden (milliseconds at a million rows, for one
// row), and its answer to inserted ones copied the whole section list anew. Sections added still make the
// next paint work out every row's position once: Qt keeps no other way to find a row's place.
class TrafficRowHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit TrafficRowHeader(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

private:
    void followRowCount(const QModelIndex& parent);
};
