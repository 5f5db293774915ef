#pragma once

#include "TrafficFiles/Views/SessionPillButtonStyle.h"

#include <QPushButton>

// A button of the Sessions panel drawn in SessionPillButtonStyle, with an optional symbol before its title.
class SessionPillButton : public QPushButton {
    Q_OBJECT

public:
    SessionPillButton(const QString& text, const QString& systemImage, SessionPillButtonStyle style,
                      QWidget* parent = nullptr);

    const SessionPillButtonStyle& buttonStyle() const { return style_; }
    QString symbol() const { return symbol_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;

    SessionPillButtonStyle style_;
    QString symbol_;
};
