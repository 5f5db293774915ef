#pragma once

#include <QAbstractButton>
#include <QColor>

// One item of the sidebar rail: a rounded tile with a symbol and a short title under it, tinted with the
// emphasis colour while it is on. The throttle button uses the same look in orange.
class RailItemButton : public QAbstractButton {
    Q_OBJECT

public:
    RailItemButton(const QString& symbol, const QString& title, QWidget* parent = nullptr);

    void setOn(bool on);
    bool isOn() const { return on_; }
    void setEmphasis(const QColor& color) {
        emphasis_ = color;
        update();
    }
    void setTitle(const QString& title);
    // The throttle label keeps to one line and shrinks its title to fit.
    void setSingleLine(bool single) {
        singleLine_ = single;
        updateGeometry();
    }
    const QString& symbol() const { return symbol_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString symbol_;
    bool on_ = false;
    bool singleLine_ = false;
    QColor emphasis_;
};
