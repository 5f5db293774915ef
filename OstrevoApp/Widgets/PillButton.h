#pragma once

#include "Widgets/PillButtonStyle.h"

#include <QPushButton>

// A rail panel's button: a rounded pill drawn in a PillButtonStyle, with an optional symbol before its title.
class PillButton : public QPushButton {
    Q_OBJECT

public:
    PillButton(const QString& text, PillButtonStyle style, QWidget* parent = nullptr);

    const PillButtonStyle& buttonStyle() const { return style_; }
    void setSymbol(const QString& systemImage);
    QString symbol() const { return symbol_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;

    PillButtonStyle style_;
    QString symbol_;
};
