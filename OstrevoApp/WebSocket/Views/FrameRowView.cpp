#include "WebSocket/Views/FrameRowView.h"

#include "WebSocket/Views/FrameListModel.h"
#include "WebSocket/Views/FrameTexts.h"
#include "WebSocket/WsFrame.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/ReadableColor.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace {

QFont systemFont(int pointSize, bool mono, bool bold = false) {
    QFont f = mono ? monospaceFont() : QApplication::font();
    f.setPointSize(pointSize);
    f.setBold(bold);
    return f;
}

// As faint as body text may be and still read at 4.5 : 1 on the list, light or dark.
QColor tertiary(const QPalette& palette) {
    QColor c = palette.color(QPalette::Text);
    c.setAlphaF(0.6f);
    return c;
}

} // namespace

QSize FrameRowView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const QFontMetrics preview(systemFont(12, true));
    return {option.rect.width(), preview.height() + 14 + 1};
}

namespace {

constexpr int barWidth = 3;
constexpr int edge = 10;
constexpr int ordinalWidth = 32;
constexpr int gap = 8;

QFont badgeFont() {
    return systemFont(10, true, true);
}

QFont smallFont() {
    return systemFont(10, true);
}

QFont previewFont(const WsFrame& frame) {
    return systemFont(12, frame.opcode != WsOpcode::text);
}

QString previewText(const WsFrame& frame) {
    QString preview = FrameTexts::payloadPreview(frame);
    preview.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return preview;
}

int badgeWidth(const WsFrame& frame) {
    return QFontMetrics(badgeFont()).horizontalAdvance(FrameTexts::opcodeLabel(frame.opcode)) + 10;
}

// The size and time at the trailing edge, with the gaps before and between them.
int trailingWidth(const WsFrame& frame) {
    const QFontMetrics small(smallFont());
    return small.horizontalAdvance(FrameTexts::timeOfDay(frame.timestampMs)) + gap +
           small.horizontalAdvance(frame.sizeText()) + gap;
}

} // namespace

QRect FrameRowView::previewRect(const WsFrame& frame, const QRect& row) {
    const int left = row.left() + barWidth + edge + ordinalWidth + gap + badgeWidth(frame) + gap;
    const int right = row.right() + 1 - edge - trailingWidth(frame);
    return {left, row.top(), std::max(0, right - left), row.height()};
}

QString FrameRowView::shownPreview(const WsFrame& frame, int rowWidth) {
    const int width = previewRect(frame, QRect(0, 0, rowWidth, 1)).width();
    return QFontMetrics(previewFont(frame)).elidedText(previewText(frame), Qt::ElideRight, width);
}

int FrameRowView::widthShowingWholePreview(const WsFrame& frame) {
    const int fixed = 1000 - previewRect(frame, QRect(0, 0, 1000, 1)).width();
    return fixed + QFontMetrics(previewFont(frame)).horizontalAdvance(previewText(frame)) + 1;
}

void FrameRowView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    const auto* model = qobject_cast<const FrameListModel*>(index.model());
    if (!model || index.row() >= model->rowCount())
        return;
    const WsFrame& frame = model->frameAt(index.row());
    painter->save();
    const QRect r = option.rect;
    if (option.state & QStyle::State_Selected)
        painter->fillRect(r, option.palette.color(QPalette::Highlight).lighter(170));
    painter->fillRect(QRect(r.left(), r.top(), 3, r.height()), FrameTexts::directionColor(frame.direction));
    // The separator at the bottom edge.
    QColor separator = option.palette.color(QPalette::Text);
    separator.setAlphaF(0.1f);
    painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), separator);

    const QColor muted = tertiary(option.palette);
    int x = r.left() + 3 + 10;
    const int right = r.right() - 10;
    const QRect line(x, r.top() + 7, right - x, r.height() - 14);

    painter->setFont(systemFont(10, true));
    painter->setPen(muted);
    painter->drawText(QRect(x, line.top(), 32, line.height()), Qt::AlignRight | Qt::AlignVCenter,
                      FrameTexts::ordinal(frame.index));
    x += 32 + 8;

    const QFont labelFont = badgeFont();
    const QString label = FrameTexts::opcodeLabel(frame.opcode);
    const QFontMetrics badgeMetrics(labelFont);
    const QRect badge(x, line.center().y() - badgeMetrics.height() / 2 - 2,
                      badgeMetrics.horizontalAdvance(label) + 10, badgeMetrics.height() + 4);
    QColor fill = frame.displayColor();
    fill.setAlphaF(0.15f);
    QPainterPath path;
    path.addRoundedRect(badge, 3, 3);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, fill);
    painter->setFont(labelFont);
    painter->setPen(
        ReadableColor::shadeOnTint(frame.displayColor(), 0.15, option.palette.color(QPalette::Base)));
    painter->drawText(badge, Qt::AlignCenter, label);

    const QFontMetrics smallMetrics(smallFont());
    const QString time = FrameTexts::timeOfDay(frame.timestampMs);
    const QString size = frame.sizeText();
    const int timeWidth = smallMetrics.horizontalAdvance(time);
    const int sizeWidth = smallMetrics.horizontalAdvance(size);
    painter->setFont(smallFont());
    painter->setPen(muted);
    painter->drawText(QRect(right - timeWidth, line.top(), timeWidth, line.height()), Qt::AlignVCenter, time);
    painter->drawText(QRect(right - timeWidth - gap - sizeWidth, line.top(), sizeWidth, line.height()),
                      Qt::AlignVCenter, size);

    painter->setFont(previewFont(frame));
    painter->setPen(option.palette.color(QPalette::Text));
    const QRect preview = previewRect(frame, r);
    painter->drawText(QRect(preview.left(), line.top(), preview.width(), line.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, shownPreview(frame, r.width()));
    painter->restore();
}
