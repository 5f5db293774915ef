#include "TrafficList/Table/TrafficTableCells.h"

#include <QStandardItemModel>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

namespace {

// A cell too narrow for its text shows it cut; hovering it gives the whole text, a cell that fits gives none,
// and a tooltip of the model's own always wins.
TEST(TrafficCellTooltip, CutTextIsShownWholeOnHover) {
    QStandardItemModel model(1, 2);
    model.setData(model.index(0, 0), QStringLiteral("SSL handshake failed"));
    model.setData(model.index(0, 1), QStringLiteral("Completed"));
    model.setData(model.index(0, 1), QStringLiteral("HTTP outcome"), Qt::ToolTipRole);
    QStyleOptionViewItem option;
    const QFontMetrics metrics = option.fontMetrics;
    const int whole = metrics.horizontalAdvance(QStringLiteral("SSL handshake failed")) +
                      2 * TrafficCellDelegate::horizontalPadding;

    struct Case {
        int width;
        int column;
        QString expected;
    };
    const Case cases[] = {
        {whole - 10, 0, QStringLiteral("SSL handshake failed")},
        {whole + 20, 0, QString()},
        {20, 1, QStringLiteral("HTTP outcome")},
        {400, 1, QStringLiteral("HTTP outcome")},
    };
    for (const Case& c : cases) {
        option.rect = QRect(0, 0, c.width, 36);
        EXPECT_EQ(TrafficCellDelegate::tooltipFor(option, model.index(0, c.column)), c.expected)
            << "width " << c.width << " column " << c.column;
    }
}

} // namespace
