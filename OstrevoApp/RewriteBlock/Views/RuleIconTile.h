#pragma once

#include <QColor>
#include <QWidget>

// A symbol on a tinted rounded square: the rows' 30-point icon and the block editor's 42-point one.
class RuleIconTile : public QWidget {
    Q_OBJECT

public:
    RuleIconTile(int size, qreal cornerRadius, int symbolSize, QWidget* parent = nullptr);
    void setLook(const QString& symbol, const QColor& symbolColor, const QColor& fill);

    QString symbol() const { return symbol_; }
    QColor symbolColor() const { return symbolColor_; }
    QColor fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    int symbolSize_;
    QString symbol_;
    QColor symbolColor_;
    QColor fill_;
};
