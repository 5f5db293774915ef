#include "TrafficList/Table/TrafficTableCells.h"

#include "Traffic/TrafficEntryDisplay.h"
#include "TrafficList/Model/TrafficTableRow.h"
#include "TrafficList/Table/TrafficTableModel.h"
#include "Widgets/ReadableColor.h"
#include "Widgets/SymbolIcons.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <array>
#include <optional>

QColor secondaryLabelColor(const QPalette& palette) {
    QColor color = palette.color(QPalette::Text);
    // As faint as body text may be and still read at 4.5 : 1, on a light list and a dark one.
    color.setAlphaF(0.6);
    return color;
}

namespace {

enum class StatusHue { green, blue, orange, red, gray, count };

std::optional<StatusHue> statusHueNamed(const QString& name) {
    const QString lower = name.toLower();
    if (lower == QLatin1String("green")) {
        return StatusHue::green;
    }
    if (lower == QLatin1String("blue")) {
        return StatusHue::blue;
    }
    if (lower == QLatin1String("orange")) {
        return StatusHue::orange;
    }
    if (lower == QLatin1String("red")) {
        return StatusHue::red;
    }
    if (lower == QLatin1String("gray") || lower == QLatin1String("grey")) {
        return StatusHue::gray;
    }
    return std::nullopt;
}

QColor statusHue(StatusHue hue, bool dark) {
    switch (hue) {
    case StatusHue::green:
        return dark ? QColor(48, 209, 88) : QColor(40, 167, 69);
    case StatusHue::blue:
        return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    case StatusHue::orange:
        return dark ? QColor(255, 159, 10) : QColor(245, 140, 0);
    case StatusHue::red:
        return dark ? QColor(255, 69, 58) : QColor(230, 50, 45);
    default:
        return QColor(142, 142, 147);
    }
}

} // namespace

QColor trafficStatusColor(const QString& name, const QPalette& palette) {
    const std::optional<StatusHue> hue = statusHueNamed(name);
    if (!hue) {
        return secondaryLabelColor(palette);
    }
    const bool dark = isDarkPalette(palette);
    // The shade depends on the hue and the theme alone; worked out once, as every cell painted asks for it.
    static std::array<std::optional<QColor>, 2 * std::size_t(StatusHue::count)> shades;
    std::optional<QColor>& shade = shades[std::size_t(*hue) * 2 + (dark ? 1 : 0)];
    if (!shade) {
        // The theme's shade of the hue that reads as body text on either stripe of the list.
        const QColor first = ReadableColor::shadeOn(statusHue(*hue, dark), rowBackgroundColor(0, dark));
        shade = ReadableColor::shadeOn(first, rowBackgroundColor(1, dark));
    }
    return *shade;
}

QString statusDotTooltip(const TrafficHead& entry) {
    if (const QString hint = untrustedCertificateHint(entry); !hint.isEmpty()) {
        return hint;
    }
    if (entry.response && entry.response->statusCode == 0 &&
        entry.response->statusText.startsWith(QLatin1String("SSL "))) {
        return entry.response->statusText;
    }
    return QStringLiteral("HTTP outcome (color follows status). Not a breakpoint.");
}

QColor rowBackgroundColor(int row, bool dark) {
    const bool even = row % 2 == 0;
    if (dark) {
        return even ? QColor::fromRgbF(0.1f, 0.11f, 0.13f) : QColor::fromRgbF(0.125f, 0.135f, 0.155f);
    }
    return even ? QColor::fromRgbF(0.99f, 0.99f, 1.0f) : QColor::fromRgbF(0.965f, 0.975f, 0.99f);
}

bool isDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

void TrafficCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette& palette = opt.palette;

    painter->save();
    if (selected) {
        QColor highlight = palette.color(QPalette::Highlight);
        if (!(opt.state & QStyle::State_Active)) {
            highlight = highlight.lighter(isDarkPalette(palette) ? 70 : 135);
        }
        painter->fillRect(opt.rect, highlight);
    } else {
        painter->fillRect(opt.rect, rowBackgroundColor(index.row(), isDarkPalette(palette)));
    }

    QRect textRect = opt.rect.adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    const QString glyph = index.data(TrafficTableModel::BreakpointGlyphRole).toString();
    if (!glyph.isEmpty()) {
        const int size = 12;
        const QRect glyphRect(textRect.left(), textRect.center().y() - size / 2 + 1, size, size);
        painter->setOpacity(index.data(TrafficTableModel::BreakpointGlyphOpacityRole).toDouble());
        painter->drawPixmap(glyphRect, symbolPixmap(glyph, QColor(255, 149, 0), size,
                                                    painter->device()->devicePixelRatioF()));
        painter->setOpacity(1.0);
        textRect.setLeft(glyphRect.right() + 4);
    }

    const QString colorName = index.data(TrafficTableModel::ColorNameRole).toString();
    QColor color;
    if (selected) {
        color = palette.color(QPalette::HighlightedText);
    } else if (colorName == QLatin1String("label")) {
        color = palette.color(QPalette::Text);
    } else if (colorName == QLatin1String("secondary")) {
        color = secondaryLabelColor(palette);
    } else {
        color = trafficStatusColor(colorName, palette);
    }
    if (index.column() == trafficColumnIndex(TrafficColumn::status) && selected) {
        // The dot keeps its status colour on the highlight, so the outcome stays readable.
        color = trafficStatusColor(colorName, palette);
    }
    painter->setPen(color);
    painter->setFont(opt.font);
    const int alignment = index.data(Qt::TextAlignmentRole).toInt();
    const QString text =
        opt.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width());
    painter->drawText(textRect, alignment | Qt::AlignVCenter, text);
    painter->restore();
}

QSize TrafficCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(36);
    return size;
}

QString TrafficCellDelegate::tooltipFor(const QStyleOptionViewItem& option, const QModelIndex& index) {
    const QString own = index.data(Qt::ToolTipRole).toString();
    if (!own.isEmpty()) {
        return own;
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    const int room = option.rect.width() - 2 * horizontalPadding;
    return option.fontMetrics.horizontalAdvance(text) > room ? text : QString();
}

bool TrafficCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !index.isValid()) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const QString tip = tooltipFor(option, index);
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    QToolTip::showText(event->globalPos(), tip, view, option.rect);
    return true;
}
