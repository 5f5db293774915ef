#pragma once

#include <QLabel>

// One line of text cut at the end with "…" when it does not fit; the whole text then shows as its tooltip.
// text() keeps the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    // The line as drawn at the label's current width.
    QString shownText() const;
    // The whole text while it is cut, otherwise the label's own tooltip.
    QString hoverText() const;

    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
