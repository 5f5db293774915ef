#pragma once

#include "BodyPreview/JsonTreeNode.h"

#include <QAbstractItemModel>
#include <QHash>

#include <memory>

// A read-only item model over a built JSON tree. Big objects and arrays hand their rows to the view a batch
// at a time, as it scrolls to them, so opening a node of 100,000 members lays out one screenful.
class JsonTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Role { PreviewRole = Qt::UserRole + 1, KindRole, NodeIdRole };
    static constexpr int batchSize = 1000;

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
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    int shownRows(const JsonTreeNode* node) const;

    std::shared_ptr<JsonTreeNode> root_;
    QHash<const JsonTreeNode*, int> fetched_; // rows handed out beyond the first batch
};
