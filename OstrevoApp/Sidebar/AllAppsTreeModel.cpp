#include "Sidebar/AllAppsTreeModel.h"

#include <QSize>

namespace {

// App items carry this id and are found by row; host items carry their HostNode, whose address is never odd.
constexpr quintptr appTag = 1;

} // namespace

AllAppsTreeModel::AllAppsTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void AllAppsTreeModel::replaceRoots(QList<std::shared_ptr<AppGroupNode>> order) {
    beginResetModel();
    rootOrder_ = std::move(order);
    nodePool_.clear();
    for (const auto& node : rootOrder_) {
        nodePool_.insert(node->key, node);
    }
    endResetModel();
}

void AllAppsTreeModel::reloadApp(int row, const QStringList& hosts) {
    AppGroupNode& node = *rootOrder_[row];
    const QModelIndex parentIndex = index(row, 0);
    const QStringList old = node.hosts();
    const bool appended = hosts.size() > old.size() && hosts.mid(0, old.size()) == old;
    if (appended) {
        beginInsertRows(parentIndex, int(old.size()), int(hosts.size() - 1));
        node.updateHosts(hosts);
        endInsertRows();
    } else {
        if (!old.isEmpty()) {
            beginRemoveRows(parentIndex, 0, int(old.size() - 1));
            node.hostNodes.clear();
            endRemoveRows();
        }
        // Host nodes of hosts still listed were dropped above; the rows come back as new ones.
        if (!hosts.isEmpty()) {
            beginInsertRows(parentIndex, 0, int(hosts.size() - 1));
            node.updateHosts(hosts);
            endInsertRows();
        }
    }
    emit dataChanged(parentIndex, parentIndex);
}

AppGroupNode* AllAppsTreeModel::appNode(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() != appTag || index.row() >= rootOrder_.size()) {
        return nullptr;
    }
    return rootOrder_[index.row()].get();
}

HostNode* AllAppsTreeModel::hostNode(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() == appTag) {
        return nullptr;
    }
    return static_cast<HostNode*>(index.internalPointer());
}

QModelIndex AllAppsTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) {
        return {};
    }
    if (!parent.isValid()) {
        return row < rootOrder_.size() ? createIndex(row, 0, appTag) : QModelIndex();
    }
    AppGroupNode* app = appNode(parent);
    if (!app || row >= app->hostNodes.size()) {
        return {};
    }
    return createIndex(row, 0, app->hostNodes[row].get());
}

int AllAppsTreeModel::rowOfApp(const AppGroupNode* node) const {
    for (int i = 0; i < rootOrder_.size(); ++i) {
        if (rootOrder_[i].get() == node) {
            return i;
        }
    }
    return -1;
}

QModelIndex AllAppsTreeModel::parent(const QModelIndex& child) const {
    HostNode* host = hostNode(child);
    if (!host) {
        return {};
    }
    const int row = rowOfApp(host->parent);
    return row < 0 ? QModelIndex() : createIndex(row, 0, appTag);
}

int AllAppsTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) {
        return int(rootOrder_.size());
    }
    AppGroupNode* app = appNode(parent);
    return app ? int(app->hostNodes.size()) : 0;
}

int AllAppsTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool AllAppsTreeModel::hasChildren(const QModelIndex& parent) const {
    // An app row can be expanded also when it has no hosts.
    return !parent.isValid() ? !rootOrder_.isEmpty() : appNode(parent) != nullptr;
}

QVariant AllAppsTreeModel::data(const QModelIndex& index, int role) const {
    if (AppGroupNode* app = appNode(index)) {
        switch (role) {
        case Qt::DisplayRole:
            return app->displayName;
        case Qt::ToolTipRole:
        case Qt::AccessibleTextRole: {
            // The badge counts hosts, not requests: the row says so.
            const auto hosts = app->hostNodes.size();
            return app->displayName + QStringLiteral(" \u00B7 ") + QString::number(hosts) +
                   (hosts == 1 ? QStringLiteral(" host") : QStringLiteral(" hosts"));
        }
        case KindRole:
            return int(Kind::app);
        case CountRole:
            return int(app->hostNodes.size());
        case SelectedRole:
            return styleFilter_ && !styleFilter_->host &&
                   styleFilter_->appName.compare(app->displayName, Qt::CaseInsensitive) == 0;
        case Qt::SizeHintRole:
            return QSize(0, 28);
        default:
            return {};
        }
    }
    if (HostNode* host = hostNode(index)) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return host->host;
        case KindRole:
            return int(Kind::host);
        case SelectedRole:
            return styleFilter_ && styleFilter_->host == host->host &&
                   styleFilter_->appName.compare(host->parent->displayName, Qt::CaseInsensitive) == 0;
        case Qt::SizeHintRole:
            return QSize(0, 22);
        default:
            return {};
        }
    }
    return {};
}

Qt::ItemFlags AllAppsTreeModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
