#pragma once

#include <QWidget>

class DetailResizeHandle;

// The table area over the detail panel; their heights follow the detail fraction of the pane's height.
class TrafficPane : public QWidget {
public:
    QWidget* tableArea = nullptr;
    DetailResizeHandle* handle = nullptr;
    QWidget* inspector = nullptr;
    bool detailShown = false;
    double fraction = 0.45;
    double dragStartFraction = 0.45;

    explicit TrafficPane(QWidget* parent);

    void setDetailShown(bool shown);
    void relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;
};
