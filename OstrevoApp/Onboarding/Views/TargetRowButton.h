#pragma once

#include "Onboarding/TargetOption.h"

#include <QAbstractButton>

// One row of the target choice: icon, title and, when selected, a checkmark on the accent colour.
class TargetRowButton : public QAbstractButton {
    Q_OBJECT

public:
    TargetRowButton(TargetOption target, bool selected, QWidget* parent = nullptr);

    TargetOption target() const { return target_; }
    bool isSelectedRow() const { return selected_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TargetOption target_;
    bool selected_;
};
