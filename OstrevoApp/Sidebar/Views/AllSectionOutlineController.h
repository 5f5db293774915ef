#pragma once

#include "Sidebar/AppGroupFilter.h"
#include "Sidebar/AppGroupsModel.h"
#include "Sidebar/OutlineMenuItem.h"
#include "Sidebar/SidebarViewServices.h"

#include <QObject>
#include <QSet>

#include <functional>
#include <optional>

class AllAppsTreeModel;
class QMenu;
class QModelIndex;
class QPoint;
class QTreeView;
class QWidget;
class TrafficEntriesStore;

// Drives the All-apps outline: brings its rows in line with the app groups with as little reloading as the
// change needs, mirrors the app-group filter as the selected row, writes the filter on clicks, and owns the
// rows' context menu and its actions.
class AllSectionOutlineController : public QObject {
    Q_OBJECT

public:
    AllSectionOutlineController(const SidebarViewServices& services, TrafficEntriesStore& store,
                                QWidget* parentWidget);
    ~AllSectionOutlineController() override;

    QTreeView* outlineView() const { return outlineView_; }
    AllAppsTreeModel* model() const { return model_; }
    // The outline's width that shows every app name, and every host of an opened app, whole.
    int neededWidth() const;

    void applyGroups(const QList<AppGroup>& groups, const std::optional<AppGroupFilter>& filter);
    void syncSelection(const std::optional<AppGroupFilter>& filter);
    void rowClicked(const QModelIndex& index);

    // The menu of a row; empty for an app without hosts or an invalid index.
    QList<OutlineMenuItem> buildContextMenu(const QModelIndex& index) const;
    // Pure: the items for an app's hosts or for one host, given how the rules answer for each host.
    static QList<OutlineMenuItem> menuItems(AppGroupNode* app, const std::optional<QString>& host,
                                            const std::function<bool(const QString&)>& isIntercepted,
                                            const QSet<QString>& pinnedDomains,
                                            const std::function<bool(const QString&)>& hasBreakpoint);
    void perform(const OutlineMenuItem& item);

    void exportAppGroup(const AppGroupNode& node);
    bool collectionExists(const QString& name) const;
    void removeScopedEnvironments(const QString& name);
    QString uniqueCollectionName(const QString& base) const;

signals:
    // The rows changed, or an app was opened or closed: neededWidth() may differ.
    void neededWidthChanged();

private:
    void showContextMenu(const QPoint& position);
    void exportFullCopies(const QList<TrafficEntry>& entries, const QString& name, bool replacing);
    QSet<QString> pinnedDomains() const;
    // The item's action on every host of the app, or on the one host.
    void performOnApp(OutlineMenuItem::Action action, AppGroupNode& app);
    void performOnHost(OutlineMenuItem::Action action, const QString& host);

    SidebarViewServices services_;
    TrafficEntriesStore& store_;
    QTreeView* outlineView_ = nullptr;
    AllAppsTreeModel* model_ = nullptr;
    int lastAppliedGroupCount_ = -1;
    // Outer empty: never applied; inner empty: applied with no filter.
    std::optional<std::optional<AppGroupFilter>> lastAppliedFilter_;
};
