#pragma once

#include <QAbstractButton>

// The row's small on/off switch: a capsule in the accent colour with its knob at the right while on.
class SslPatternSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit SslPatternSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {28, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};
