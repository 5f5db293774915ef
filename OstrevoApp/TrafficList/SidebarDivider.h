#pragma once

#include <QWidget>

#include <functional>

// A one-point line with a wider grip; dragging it reports the horizontal travel since the press.
class SidebarDivider : public QWidget {
public:
    std::function<void()> onPress;
    std::function<void(int)> onDrag;
    std::function<bool()> resizable;

    explicit SidebarDivider(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    qreal pressX_ = 0;
};
