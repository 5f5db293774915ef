#pragma once

#include <QColor>
#include <QStyledItemDelegate>

// Draws the All-apps outline's rows: an app row with a letter avatar, its name and a host-count badge; a host
// row with a dot and the host, shortened in the middle. Selected rows (those the filter names) use the
// accent colour.
class AllAppsOutlineDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // One of eight colours, from a hash of the name as displayed.
    static QColor avatarColor(const QString& name);
    static int avatarColorIndex(const QString& name);
    // The first character upper-cased (may be two letters), or "?" for an empty name.
    static QString avatarLetter(const QString& name);

    // The row's name or host as drawn in the given row rectangle (the row's tooltip gives the whole text).
    static QString shownText(const QStyleOptionViewItem& option, const QModelIndex& index);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
