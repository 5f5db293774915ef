#pragma once

#include "Sidebar/AppGroupFilter.h"
#include "Sidebar/AppGroupNode.h"

#include <QAbstractItemModel>
#include <QHash>

#include <optional>

// The item model of the All-apps outline: pooled app nodes at the root, their host nodes below. Items are the
// nodes themselves, so a row keeps its identity (and the view its expansion and selection) across updates.
class AllAppsTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Role { KindRole = Qt::UserRole + 1, CountRole, SelectedRole };
    enum class Kind { app, host };

    explicit AllAppsTreeModel(QObject* parent = nullptr);

    const QList<std::shared_ptr<AppGroupNode>>& rootOrder() const { return rootOrder_; }
    const QHash<QString, std::shared_ptr<AppGroupNode>>& nodePool() const { return nodePool_; }
    // Replaces the root rows with one reset.
    void replaceRoots(QList<std::shared_ptr<AppGroupNode>> order);
    // Brings one app's host rows in line with hosts, touching only that app's rows.
    void reloadApp(int row, const QStringList& hosts);
    // The filter the cells are styled with when they are drawn.
    void setStyleFilter(const std::optional<AppGroupFilter>& filter) { styleFilter_ = filter; }

    AppGroupNode* appNode(const QModelIndex& index) const;
    HostNode* hostNode(const QModelIndex& index) const;
    QModelIndex indexOfApp(int row) const { return index(row, 0); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    int rowOfApp(const AppGroupNode* node) const;

    QHash<QString, std::shared_ptr<AppGroupNode>> nodePool_;
    QList<std::shared_ptr<AppGroupNode>> rootOrder_;
    std::optional<AppGroupFilter> styleFilter_;
};
