#pragma once

#include <QRect>
#include <QScrollBar>

// A scroll bar that repaints on a change of its range, steps or value only when what it draws moves: at a
// million rows a new row below the screen changes the range by one row's height while the handle stays on
// the same pixels, and repainting it for every arriving exchange cost more than the row itself.
class SteadyScrollBar : public QScrollBar {
    Q_OBJECT

public:
    explicit SteadyScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What the style draws from the range and value: the handle, and whether either end is reached.
    struct Look {
        QRect handle;
        bool atMinimum = false;
        bool atMaximum = false;
        friend bool operator==(const Look&, const Look&) = default;
    };
    Look look() const;

    bool painted_ = false;
    Look paintedLook_;
};
