#pragma once

#include "Traffic/TrafficEntry.h"

#include <QColor>
#include <QPalette>
#include <QStyledItemDelegate>

// The status colours by name, letter case ignored; any other name is the secondary label colour.
QColor trafficStatusColor(const QString& name, const QPalette& palette);
QColor secondaryLabelColor(const QPalette& palette);
// The status dot's tooltip: the failure text of a failed TLS handshake, else the fixed explanation.
QString statusDotTooltip(const TrafficHead& entry);
// Alternating row fills for light and dark appearance.
QColor rowBackgroundColor(int row, bool dark);
bool isDarkPalette(const QPalette& palette);

// Draws the traffic table's cells: the row's own background (the selection highlight on a selected row), one
// line of text with the tail elided, and the breakpoint glyph at the leading edge of the time column.
class TrafficCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int horizontalPadding = 4; // half the 8-point space between columns

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The tooltip of a cell: the model's own, or else the cell's full text when the cell shows it cut.
    static QString tooltipFor(const QStyleOptionViewItem& option, const QModelIndex& index);
};
