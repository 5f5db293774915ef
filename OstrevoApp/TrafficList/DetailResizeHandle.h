#pragma once

#include <QWidget>

#include <functional>

// The grip between table and inspector: a separator line with a small rounded handle on it. Dragging it
// reports the vertical travel since the press.
class DetailResizeHandle : public QWidget {
public:
    std::function<void(qreal)> onDrag;
    std::function<void()> onDragEnd;

    explicit DetailResizeHandle(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    qreal pressY_ = 0;
};
