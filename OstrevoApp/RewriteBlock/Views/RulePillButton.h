#pragma once

#include <QPushButton>

// The rule panels' text buttons: a 12-point semibold label on a rounded rectangle (radius 7), white on the
// accent colour when `accent`, else the primary colour on itself at 0.08; drawn at 0.75 while pressed.
class RulePillButton : public QPushButton {
    Q_OBJECT

public:
    RulePillButton(const QString& text, bool accent, QWidget* parent = nullptr);

    bool isAccent() const { return accent_; }
    void setSymbol(const QString& systemImage);
    void setLabelPointSize(qreal points);
    QColor labelColor() const;
    QColor fillColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;

    bool accent_;
    QString symbol_;
    qreal pointSize_ = 12;
};
