#include "TrafficList/TrafficPane.h"

#include "TrafficList/DetailResizeHandle.h"

#include <algorithm>

TrafficPane::TrafficPane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("trafficPane"));
}

void TrafficPane::setDetailShown(bool shown) {
    detailShown = shown;
    handle->setVisible(shown);
    inspector->setVisible(shown);
    relayout();
}

void TrafficPane::relayout() {
    const int h = height();
    const int w = width();
    if (!detailShown || h <= 0) {
        tableArea->setGeometry(0, 0, w, h);
        return;
    }
    const int tableHeight = int(std::max(h * (1.0 - fraction) - 5, 160.0));
    const int inspectorHeight = int(std::max(h * fraction - 5, 160.0));
    tableArea->setGeometry(0, 0, w, tableHeight);
    handle->setGeometry(0, tableHeight, w, handle->height());
    inspector->setGeometry(0, tableHeight + handle->height(), w, inspectorHeight);
}

void TrafficPane::resizeEvent(QResizeEvent*) {
    relayout();
}
