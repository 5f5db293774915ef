#pragma once

#include <QWidget>
#include <functional>

// The 16 px handle between the panes: a thin rule with a grip. A drag starts after 10 px of travel and
// reports the horizontal travel since its start.
class DividerHandle : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 16;
    static constexpr int kDragThreshold = 10;

    explicit DividerHandle(QWidget* parent = nullptr);

    std::function<void()> onDragStart;
    std::function<void(double travel)> onDrag;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointF pressPosition_;
    bool pressed_ = false;
    bool dragging_ = false;
};
