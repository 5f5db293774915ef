#pragma once

#include <QAbstractButton>

// A small on/off switch: a capsule in the accent colour with its knob at the right while on. With a text, the
// text follows the capsule and a click on either turns it, as a check box's label does.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    explicit ToggleSwitch(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
