#include "BodyPreview/Views/JsonTreeRowDelegate.h"

#include "BodyPreview/JsonTreeModel.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/SymbolIcons.h"

#include <QPainter>
#include <QTreeView>

JsonTreeRowDelegate::JsonTreeRowDelegate(const JSONColors& colors, QObject* parent)
    : QStyledItemDelegate(parent), colors_(colors) {}

QFont JsonTreeRowDelegate::rowFont() {
    QFont font = monospaceFont();
    font.setPointSizeF(13);
    return font;
}

QSize JsonTreeRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {200, 24};
}

void JsonTreeRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    painter->save();
    const QRect r = option.rect;
    const bool hasChildren = index.model()->hasChildren(index);
    const auto* view = qobject_cast<const QTreeView*>(option.widget);
    const bool expanded = view && view->isExpanded(index);
    const QRect chevron(r.left(), r.top() + (r.height() - 22) / 2, 22, 22);
    if (hasChildren) {
        const QPixmap glyph =
            symbolPixmap(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                         colors_.chevron(), 12, painter->device()->devicePixelRatioF());
        painter->drawPixmap(chevron.center() - QPoint(6, 6), glyph);
    }
    const QFont font = rowFont();
    painter->setFont(font);
    const QFontMetrics metrics(font);
    const int baseline = r.top() + (r.height() + metrics.ascent() - metrics.descent()) / 2;
    int x = chevron.right() + 1 + 8;
    const QString title = index.data(Qt::DisplayRole).toString();
    painter->setPen(colors_.key());
    painter->drawText(QPoint(x, baseline), title);
    x += metrics.horizontalAdvance(title) + 8;
    const QVariant preview = index.data(JsonTreeModel::PreviewRole);
    if (preview.isValid()) {
        QColor color;
        switch (JsonTreeNode::ValueKind(index.data(JsonTreeModel::KindRole).toInt())) {
        case JsonTreeNode::ValueKind::string:
            color = colors_.string();
            break;
        case JsonTreeNode::ValueKind::number:
            color = colors_.number();
            break;
        case JsonTreeNode::ValueKind::boolean:
            color = colors_.boolean();
            break;
        case JsonTreeNode::ValueKind::null:
            color = colors_.null();
            break;
        default:
            color = colors_.punctuation();
            break;
        }
        painter->setPen(color);
        const int available = std::max(r.right() - x - 10, 0);
        painter->drawText(QPoint(x, baseline),
                          metrics.elidedText(preview.toString(), Qt::ElideRight, available));
    }
    painter->restore();
}
