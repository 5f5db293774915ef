#include "BodyPreview/JsonTreeModel.h"

JsonTreeModel::JsonTreeModel(std::shared_ptr<JsonTreeNode> root, QObject* parent)
    : QAbstractItemModel(parent), root_(std::move(root)) {
    // Trees built off the GUI thread arrive linked already.
    const bool linked = root_->childCount() == 0 || (*root_->children)[0].parent == root_.get();
    if (!linked) {
        linkJsonTreeParents(*root_);
    }
}

const JsonTreeNode* JsonTreeModel::node(const QModelIndex& index) const {
    return index.isValid() ? static_cast<const JsonTreeNode*>(index.internalPointer()) : nullptr;
}

QModelIndex JsonTreeModel::indexOf(const JsonTreeNode* node) const {
    return node ? createIndex(node->row, 0, const_cast<JsonTreeNode*>(node)) : QModelIndex();
}

QModelIndex JsonTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) {
        return {};
    }
    if (!parent.isValid()) {
        return row == 0 ? createIndex(0, 0, root_.get()) : QModelIndex();
    }
    const JsonTreeNode* p = node(parent);
    if (!p->children || row >= shownRows(p)) {
        return {};
    }
    return createIndex(row, 0, const_cast<JsonTreeNode*>(&(*p->children)[size_t(row)]));
}

QModelIndex JsonTreeModel::parent(const QModelIndex& child) const {
    const JsonTreeNode* n = node(child);
    return n ? indexOf(n->parent) : QModelIndex();
}

int JsonTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) {
        return 1;
    }
    return shownRows(node(parent));
}

int JsonTreeModel::shownRows(const JsonTreeNode* node) const {
    const int total = int(node->childCount());
    return std::min(total, fetched_.value(node, batchSize));
}

bool JsonTreeModel::canFetchMore(const QModelIndex& parent) const {
    const JsonTreeNode* n = node(parent);
    return n && shownRows(n) < int(n->childCount());
}

void JsonTreeModel::fetchMore(const QModelIndex& parent) {
    const JsonTreeNode* n = node(parent);
    if (!n) {
        return;
    }
    const int shown = shownRows(n);
    const int next = std::min(int(n->childCount()), shown + batchSize);
    if (next <= shown) {
        return;
    }
    beginInsertRows(parent, shown, next - 1);
    fetched_.insert(n, next);
    endInsertRows();
}

int JsonTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool JsonTreeModel::hasChildren(const QModelIndex& parent) const {
    return !parent.isValid() || node(parent)->childCount() > 0;
}

QVariant JsonTreeModel::data(const QModelIndex& index, int role) const {
    const JsonTreeNode* n = node(index);
    if (!n) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return n->title;
    case PreviewRole:
        return n->valuePreview ? QVariant(*n->valuePreview) : QVariant();
    case KindRole:
        return int(n->kind);
    case NodeIdRole:
        return n->id;
    default:
        return {};
    }
}
