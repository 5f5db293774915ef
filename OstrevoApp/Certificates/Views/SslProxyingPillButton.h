#pragma once

#include <QPushButton>

// The SSL panel's pill button: a 12-point semibold label on a rounded rectangle (radius 7), red on pale red
// when destructive, white on the accent colour when accented, else plain on a faint fill; 75% opaque while
// pressed. Destructive wins over accent.
class SslProxyingPillButton : public QPushButton {
    Q_OBJECT
    // 0 to 1: how far the button has come in. It fades and scales about its centre, and claims that share
    // of its width, so neighbours give way smoothly.
    Q_PROPERTY(qreal presence READ presence WRITE setPresence)

public:
    SslProxyingPillButton(const QString& text, bool accent, bool destructive, QWidget* parent = nullptr);

    bool isAccent() const { return accent_; }
    bool isDestructive() const { return destructive_; }
    QColor labelColor() const;
    QColor fillColor() const;
    // A label font of its own goes before the style's.
    void setLabelPointSize(qreal points);
    void setSymbol(const QString& systemImage);
    qreal presence() const { return presence_; }
    void setPresence(qreal presence);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
    QSize fullSize() const;

    bool accent_;
    bool destructive_;
    qreal pointSize_ = 12;
    QString symbol_;
    qreal presence_ = 1.0;
};
