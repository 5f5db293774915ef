#pragma once

#include <QStyledItemDelegate>

struct WsFrame;

// Draws one frame of the list: direction bar, ordinal, opcode badge, preview, size and time of day.
class FrameRowView : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The preview as a row of that width shows it: whole, or cut with an ellipsis.
    static QString shownPreview(const WsFrame& frame, int rowWidth);
    // The row width at which the whole preview shows.
    static int widthShowingWholePreview(const WsFrame& frame);

private:
    // Where the preview goes in a row of that width, after the ordinal and badge, before size and time.
    static QRect previewRect(const WsFrame& frame, const QRect& row);
};
