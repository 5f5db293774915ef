#include "Sidebar/Views/AllAppsOutlineDelegate.h"

#include "Sidebar/AllAppsTreeModel.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <cmath>

namespace {

const QColor palette8[8] = {
    QColor::fromRgbF(0.33f, 0.53f, 0.98f), QColor::fromRgbF(0.20f, 0.74f, 0.56f),
    QColor::fromRgbF(0.94f, 0.50f, 0.22f), QColor::fromRgbF(0.78f, 0.35f, 0.75f),
    QColor::fromRgbF(0.22f, 0.67f, 0.33f), QColor::fromRgbF(0.90f, 0.32f, 0.40f),
    QColor::fromRgbF(0.95f, 0.73f, 0.10f), QColor::fromRgbF(0.24f, 0.60f, 0.85f),
};

QFont systemFont(qreal pointSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

bool isApp(const QModelIndex& index) {
    return AllAppsTreeModel::Kind(index.data(AllAppsTreeModel::KindRole).toInt()) == AllAppsTreeModel::Kind::app;
}

bool isSelectedRow(const QModelIndex& index) {
    return index.data(AllAppsTreeModel::SelectedRole).toBool();
}

QRectF avatarRect(const QRectF& r) {
    return {r.left() + 2, r.center().y() - 9, 18, 18};
}

QFont badgeFont() {
    return systemFont(9, QFont::Medium);
}

QRectF badgeRect(const QRectF& r, const QModelIndex& index) {
    const QString count = QString::number(index.data(AllAppsTreeModel::CountRole).toInt());
    const qreal width = std::max<qreal>(18, QFontMetricsF(badgeFont()).horizontalAdvance(count) + 10);
    return {r.right() - 6 - width, r.center().y() - 7, width, 14};
}

QFont nameFont(const QModelIndex& index) {
    return isApp(index) ? systemFont(11, isSelectedRow(index) ? QFont::DemiBold : QFont::Medium)
                        : systemFont(10.5, isSelectedRow(index) ? QFont::Medium : QFont::Normal);
}

QRectF dotRect(const QRectF& r) {
    return {r.left() + 2, r.center().y() - 2.5, 5, 5};
}

// Where the name or host is drawn.
QRectF textRect(const QRectF& r, const QModelIndex& index) {
    if (isApp(index)) {
        const QRectF avatar = avatarRect(r);
        return {avatar.right() + 6, r.top(), badgeRect(r, index).left() - 6 - avatar.right() - 6, r.height()};
    }
    // 6 rather than 4 from the trailing edge, as the app row's badge: the thin scroller lies there.
    const QRectF dot = dotRect(r);
    return {dot.right() + 6, r.top(), r.right() - 6 - dot.right() - 6, r.height()};
}

} // namespace

QString AllAppsOutlineDelegate::shownText(const QStyleOptionViewItem& option, const QModelIndex& index) {
    const QString text = index.data(Qt::DisplayRole).toString();
    const QRectF area = textRect(option.rect, index);
    const QFontMetricsF metrics(nameFont(index));
    // Cut only what does not fit: a whole text that fits is never shortened.
    if (metrics.horizontalAdvance(text) <= area.width()) {
        return text;
    }
    return metrics.elidedText(text, isApp(index) ? Qt::ElideRight : Qt::ElideMiddle, area.width());
}

int AllAppsOutlineDelegate::avatarColorIndex(const QString& name) {
    // Wrapping arithmetic in unsigned, read back as signed; the index uses the magnitude, not the low bits.
    quint64 h = 5381;
    for (const char32_t scalar : name.toUcs4()) {
        h = h * 33 + scalar;
    }
    const qint64 signedHash = qint64(h);
    const quint64 magnitude = signedHash < 0 ? quint64(0) - h : h;
    return int(magnitude % 8);
}

QColor AllAppsOutlineDelegate::avatarColor(const QString& name) {
    return palette8[avatarColorIndex(name)];
}

QString AllAppsOutlineDelegate::avatarLetter(const QString& name) {
    if (name.isEmpty()) {
        return QStringLiteral("?");
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = finder.toNextBoundary();
    // Full case mapping: "ß" becomes "SS".
    return name.left(end > 0 ? end : 1).toUpper();
}

QSize AllAppsOutlineDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    // The width the row needs to show its whole name, measured as paint() lays it out: the outline asks
    // for it to decide how wide the sidebar should be.
    const QString text = index.data(Qt::DisplayRole).toString();
    const qreal name = QFontMetricsF(nameFont(index)).horizontalAdvance(text);
    const QRectF probe(0, 0, 1000, isApp(index) ? 28 : 22);
    const qreal around = probe.width() - textRect(probe, index).width();
    return QSize(int(std::ceil(name + around)), int(probe.height()));
}

void AllAppsOutlineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    const bool selected = index.data(AllAppsTreeModel::SelectedRole).toBool();
    const QString text = index.data(Qt::DisplayRole).toString();
    const QColor accent = option.palette.color(QPalette::Highlight);
    const QColor label = option.palette.color(QPalette::Text);
    const QColor secondary = withAlpha(label, 0.6);
    const QColor tertiary = withAlpha(label, 0.3);
    const QRectF r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_Selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(withAlpha(accent, 0.12));
        painter->drawRoundedRect(r.adjusted(1, 1, -1, -1), 5, 5);
    }
    if (isApp(index)) {
        const QColor color = avatarColor(text);
        const QRectF avatar = avatarRect(r);
        painter->setPen(Qt::NoPen);
        painter->setBrush(withAlpha(color, selected ? 0.28 : 0.18));
        painter->drawEllipse(avatar);
        painter->setPen(color);
        painter->setFont(systemFont(8, QFont::Bold));
        painter->drawText(avatar, Qt::AlignCenter, avatarLetter(text));

        const QRectF badge = badgeRect(r, index);
        const QColor base = selected ? accent : secondary;
        painter->setPen(Qt::NoPen);
        painter->setBrush(withAlpha(base, selected ? 0.18 : 0.12));
        painter->drawRoundedRect(badge, 7, 7);
        painter->setPen(base);
        painter->setFont(badgeFont());
        painter->drawText(badge, Qt::AlignCenter, QString::number(index.data(AllAppsTreeModel::CountRole).toInt()));

        painter->setFont(nameFont(index));
        painter->setPen(selected ? accent : label);
        painter->drawText(textRect(r, index), Qt::AlignVCenter | Qt::AlignLeft, shownText(option, index));
    } else {
        painter->setPen(Qt::NoPen);
        painter->setBrush(selected ? accent : tertiary);
        painter->drawEllipse(dotRect(r));
        painter->setFont(nameFont(index));
        painter->setPen(selected ? accent : secondary);
        painter->drawText(textRect(r, index), Qt::AlignVCenter | Qt::AlignLeft, shownText(option, index));
    }
    painter->restore();
}
