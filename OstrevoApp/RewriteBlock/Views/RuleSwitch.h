#pragma once

#include <QAbstractButton>

// A small on/off switch without a label: a capsule in the accent colour with its knob at the right while on.
// A click reports the flip through `clicked`; the shown state follows the list, not the click.
class RuleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit RuleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {30, 17}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};
