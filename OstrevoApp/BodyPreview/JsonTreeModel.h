#pragma once

#include "BodyPreview/JsonTreeNode.h"

#include <QAbstractItemModel>

#include <memory>

// A read-only item model over a built JSON tree; rows are made by the view only when shown.
class JsonTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Role { PreviewRole = Qt::UserRole + 1, KindRole, NodeIdRole };

    explicit JsonTreeModel(std::shared_ptr<JsonTreeNode> root, QObject* parent = nullptr);

    const JsonTreeNode& root() const { return *root_; }
    const JsonTreeNode* node(const QModelIndex& index) const;
    QModelIndex indexOf(const JsonTreeNode* node) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::shared_ptr<JsonTreeNode> root_;
};
