#pragma once

#include <QStyledItemDelegate>

// Draws one frame of the list: direction bar, ordinal, opcode badge, preview, size and time of day.
class FrameRowView : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
