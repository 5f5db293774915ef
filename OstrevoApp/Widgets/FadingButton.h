#pragma once

#include <QPointer>
#include <QToolButton>

class QVariantAnimation;

// A button that comes and goes with a 150 ms fade and a scale up from smallestScale about its centre: the
// trash of a hovered row. It draws only its icon. While its window is not shown it comes and goes at once.
class FadingButton : public QToolButton {
public:
    FadingButton(qreal smallestScale, QWidget* parent);

    void setShown(bool shown);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal smallestScale_;
    qreal presence_ = 0.0;
    QPointer<QVariantAnimation> transition_;
};
