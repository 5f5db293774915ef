#pragma once

#include <QColor>
#include <QPushButton>
#include <QString>
#include <QToolButton>

// A flat toolbar button drawn as a symbol and a one-line title (13-point system font) in one colour; it
// takes no keyboard focus, as toolbar items do not.
class ToolbarIconTextButton : public QToolButton {
    Q_OBJECT

public:
    explicit ToolbarIconTextButton(QWidget* parent = nullptr);
    // An empty title shows the symbol alone.
    void setLabel(const QString& systemImage, const QString& title, const QColor& foreground);
    QString systemImage() const { return systemImage_; }
    QColor foreground() const { return foreground_; }

private:
    QString systemImage_;
    QColor foreground_;
};

// The toolbar's pill button: its label on a rounded rectangle (corner radius 8) in the colours the toolbar
// supplies, drawn at opacity 0.88 while pressed.
class ToolbarPillButton : public QPushButton {
    Q_OBJECT

public:
    explicit ToolbarPillButton(QWidget* parent = nullptr);
    void setColors(const QColor& text, const QColor& fill);
    void setSymbol(const QString& systemImage);
    QColor textColor() const { return text_; }
    QColor fillColor() const { return fill_; }
    // 0.88 while pressed, else 1.
    qreal drawingOpacity() const { return isDown() ? 0.88 : 1.0; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor text_ = Qt::white;
    QColor fill_ = QColor(88, 86, 214);
    QString symbol_;
};
