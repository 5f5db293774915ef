#pragma once

#include <QWidget>

class QHBoxLayout;

// The shape shared by block and rewrite rows: a rounded rectangle (radius 10) that is the row's background,
// its border and its click area, tinted by selection and hover.
class RuleRowFrame : public QWidget {
    Q_OBJECT

public:
    explicit RuleRowFrame(QWidget* parent = nullptr);

    QHBoxLayout* contentLayout() const { return layout_; }
    void setSelected(bool selected);
    void setHovered(bool hovered);
    bool isSelected() const { return selected_; }
    bool isHovered() const { return hovered_; }
    QColor fillColor() const;
    QColor borderColor() const;

signals:
    void clicked();
    void hoverChanged(bool hovered);
    // Selection or hover changed.
    void lookChanged();
    void menuRequested(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QHBoxLayout* layout_;
    bool selected_ = false;
    bool hovered_ = false;
};
