#pragma once

#include "ApiClient/Model/CollectionsTreeModel.h"

#include <QColor>
#include <QTableWidget>

#include <functional>

class EnvironmentManager;
class QMenu;
namespace Platform {
class FileDialogs;
}

// The collections tree of the API client's sidebar, drawn as a flat table. A click, Space or Return
// activates a row: an item opens, a folder or the root toggles. Deleting asks first.
class CollectionsTableView : public QTableWidget {
    Q_OBJECT

public:
    // Exports and delete questions go through dialogs.
    CollectionsTableView(EnvironmentManager& environments, Platform::FileDialogs& dialogs,
                         QWidget* parent = nullptr);

    std::function<void(const PostmanRequestDraft&)> onSelect;
    std::function<void(const QUuid&)> onDeleteRequest;
    std::function<void(const QString&)> onDeleteCollection;

    void setCollections(const QList<PostmanGroup>& grouped, const std::optional<QUuid>& selectedID);
    const CollectionsTreeModel& treeModel() const { return model_; }
    void activateRow(int row);
    // Selects a row that is not selected (which activates it), then builds and shows its menu.
    QMenu* openContextMenu(int row, const QPoint& globalPos = {});
    QMenu* buildMenu(int row);
    static QColor methodBadgeColor(const QString& method);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void reload();
    QWidget* cellFor(const CollectionsTreeModel::Row& row) const;
    void confirmDeleteCollection(const QString& host, const QString& title);
    void confirmDeleteRequest(const QUuid& id);

    EnvironmentManager& environments_;
    Platform::FileDialogs& dialogs_;
    CollectionsTreeModel model_;
    bool reloading_ = false;
};
