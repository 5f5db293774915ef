#include "TrafficList/Table/TrafficRowHeader.h"

#include <algorithm>

TrafficRowHeader::TrafficRowHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {}

void TrafficRowHeader::setModel(QAbstractItemModel* newModel) {
    if (QAbstractItemModel* old = model()) {
        disconnect(old, &QAbstractItemModel::rowsInserted, this, &TrafficRowHeader::followRowCount);
        disconnect(old, &QAbstractItemModel::rowsRemoved, this, &TrafficRowHeader::followRowCount);
    }
    QHeaderView::setModel(newModel);
    // model() is null for Qt's shared empty model too, which a table holds before it is given one.
    newModel = model();
    if (!newModel) {
        return;
    }
    // Qt's own answers go; should a Qt connect them some other way, they stay and run first, and the count
    // is already followed here.
    disconnect(newModel, SIGNAL(rowsInserted(QModelIndex, int, int)), this,
               SLOT(sectionsInserted(QModelIndex, int, int)));
    disconnect(newModel, SIGNAL(rowsRemoved(QModelIndex, int, int)), this,
               SLOT(_q_sectionsRemoved(QModelIndex, int, int)));
    connect(newModel, &QAbstractItemModel::rowsInserted, this, &TrafficRowHeader::followRowCount);
    connect(newModel, &QAbstractItemModel::rowsRemoved, this, &TrafficRowHeader::followRowCount);
}

void TrafficRowHeader::followRowCount(const QModelIndex& parent) {
    if (parent != rootIndex()) {
        return;
    }
    const int rows = model()->rowCount(rootIndex());
    const int shown = count();
    if (rows == shown) {
        return;
    }
    if (rows == 0) {
        initializeSections(); // clears every section
        return;
    }
    // Sections from shown on are added, or those from rows on dropped; the rest keep their places.
    initializeSections(std::min(shown, rows - 1), rows - 1);
}
