#pragma once

#include <QColor>
#include <QWidget>

// A list row drawn as a rounded rectangle that is its background and border: the block, rewrite, script and
// session rows. The row gives the colours, which follow its hover and selection.
class RoundedRowFrame : public QWidget {
    Q_OBJECT

public:
    explicit RoundedRowFrame(qreal radius, QWidget* parent = nullptr);

    // A fully transparent fill paints no background.
    virtual QColor fillColor() const = 0;
    virtual QColor borderColor() const = 0;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
};
