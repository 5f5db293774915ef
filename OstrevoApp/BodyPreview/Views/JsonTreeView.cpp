#include "BodyPreview/Views/JsonTreeView.h"

#include "BodyPreview/JSONColors.h"
#include "BodyPreview/JsonTreeModel.h"
#include "BodyPreview/Views/JsonTreeRowDelegate.h"

#include <QMouseEvent>

JsonTreeView::JsonTreeView(std::shared_ptr<JsonTreeNode> root, bool isDarkMode, QWidget* parent)
    : QTreeView(parent), model_(new JsonTreeModel(std::move(root), this)), isDarkMode_(isDarkMode) {
    setModel(model_);
    setHeaderHidden(true);
    setIndentation(14);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setExpandsOnDoubleClick(false);
    setItemsExpandable(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setItemDelegate(new JsonTreeRowDelegate(JSONColors{isDarkMode}, this));
    setViewportMargins(10, 8, 10, 8);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, JSONColors{isDarkMode}.treeBackground());
    pal.setColor(QPalette::Window, JSONColors{isDarkMode}.treeBackground());
    setPalette(pal);
    const qsizetype total = countNodes(model_->root());
    if (total <= fullyExpandedLimit) {
        collectNodeIds(model_->root(), expandedIds_);
        expandAll();
    } else {
        // A large document opens with the root expanded, showing its first level; deeper rows are made when
        // opened, since expanding every first-level node of a big array stalls the GUI thread.
        expandedIds_.insert(model_->root().id);
        setExpanded(model_->index(0, 0), true);
    }
    // Keyboard expansion keeps the set in step with what is shown.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (const JsonTreeNode* n = model_->node(index)) {
            expandedIds_.insert(n->id);
        }
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (const JsonTreeNode* n = model_->node(index)) {
            expandedIds_.remove(n->id);
        }
    });
}

void JsonTreeView::applyExpansion(const QModelIndex& parent) {
    const int rows = model_->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model_->index(row, 0, parent);
        const JsonTreeNode* n = model_->node(index);
        if (n->childCount() > 0 && expandedIds_.contains(n->id)) {
            setExpanded(index, true);
            applyExpansion(index);
        }
    }
}

int JsonTreeView::depthOf(const QModelIndex& index) const {
    int depth = 0;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) {
        ++depth;
    }
    return depth;
}

void JsonTreeView::toggle(const QModelIndex& index) {
    const JsonTreeNode* n = model_->node(index);
    if (!n || n->childCount() == 0) {
        return;
    }
    if (expandedIds_.contains(n->id)) {
        expandedIds_.remove(n->id);
        setExpanded(index, false);
    } else {
        expandedIds_.insert(n->id);
        setExpanded(index, true);
        // Descendants show as the set says: opened before stays open.
        applyExpansion(index);
    }
}

QStringList JsonTreeView::visibleRowTitles() const {
    QStringList titles;
    for (QModelIndex index = model_->index(0, 0); index.isValid(); index = indexBelow(index)) {
        titles.append(QString(depthOf(index) * 2, QLatin1Char(' ')) + index.data().toString());
    }
    return titles;
}

QRect JsonTreeView::chevronRect(const QRect& rowRect, int) {
    return QRect(rowRect.left(), rowRect.top() + (rowRect.height() - 22) / 2, 22, 22);
}

void JsonTreeView::drawBranches(QPainter*, const QRect&, const QModelIndex&) const {
    // The chevron is part of the row; the indentation stays empty.
}

void JsonTreeView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() &&
        chevronRect(visualRect(index), depthOf(index)).contains(event->position().toPoint())) {
        toggle(index);
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}
