#pragma once

#include "Widgets/PillButtonStyle.h"

#include <QPushButton>

// A rail panel's button: a rounded pill drawn in a PillButtonStyle, with an optional symbol before its title.
// Given less than its full width (a Preferred or Ignored size policy lets a layout do so), it elides its title
// and offers the whole of it as its tooltip.
class PillButton : public QPushButton {
    Q_OBJECT
    // 0 to 1: how far the button has come in. It fades and scales about its centre, and claims that share
    // of its width, so its neighbours give way smoothly.
    Q_PROPERTY(qreal presence READ presence WRITE setPresence)

public:
    PillButton(const QString& text, PillButtonStyle style, QWidget* parent = nullptr);
    // A button of the app's family (PillButtonStyle::standard) in that role.
    PillButton(const QString& text, PillButtonStyle::Role role, QWidget* parent = nullptr);

    const PillButtonStyle& buttonStyle() const { return style_; }
    void setSymbol(const QString& systemImage);
    QString symbol() const { return symbol_; }
    qreal presence() const { return presence_; }
    void setPresence(qreal presence);

    QSize sizeHint() const override;
    // Room for the symbol and an ellipsis; the default Minimum size policy still keeps it at its full width.
    QSize minimumSizeHint() const override;
    // Whether the title is cut to fit the width the button was given.
    bool isElided() const;
    // The font the title is drawn in.
    QFont labelFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString shownText() const;
    QSize fullSize() const;
    int symbolRoom(const QFontMetrics& metrics) const;
    int textRoom(const QFontMetrics& metrics) const;
    void updateElisionTip();

    PillButtonStyle style_;
    QString symbol_;
    qreal presence_ = 1.0;
    bool keyboardFocus_ = false; // the ring shows for focus reached by keys, not by a click
    QString elisionTip_;         // the tooltip this button set itself because its title is cut
};
