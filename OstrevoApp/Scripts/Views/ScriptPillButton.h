#pragma once

#include "Scripts/Views/ScriptPillButtonStyle.h"

#include <QPushButton>

// A header button of the Scripts panel drawn in ScriptPillButtonStyle, with an optional symbol before its
// title.
class ScriptPillButton : public QPushButton {
    Q_OBJECT

public:
    ScriptPillButton(const QString& text, ScriptPillButtonStyle style, QWidget* parent = nullptr);

    const ScriptPillButtonStyle& buttonStyle() const { return style_; }
    void setSymbol(const QString& systemImage);
    QString symbol() const { return symbol_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;

    ScriptPillButtonStyle style_;
    QString symbol_;
};
