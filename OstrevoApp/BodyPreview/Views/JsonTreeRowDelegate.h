#pragma once

#include "BodyPreview/JSONColors.h"

#include <QStyledItemDelegate>

// Paints one tree row: the chevron cell (22 x 22), the title in the key colour and the preview, cut with an
// ellipsis, in the colour of its kind.
class JsonTreeRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    JsonTreeRowDelegate(const JSONColors& colors, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static QFont rowFont();

private:
    JSONColors colors_;
};
