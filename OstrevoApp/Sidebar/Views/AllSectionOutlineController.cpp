#include "Sidebar/Views/AllSectionOutlineController.h"

#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "Breakpoints/BreakpointBridge.h"
#include "Certificates/SslMitmRulesManager.h"
#include "Navigation/NavigationManager.h"
#include "Sidebar/AllAppsTreeModel.h"
#include "Sidebar/FilterManager.h"
#include "Sidebar/PinManager.h"
#include "Sidebar/SidebarAlerts.h"
#include "Sidebar/Views/AllAppsOutlineDelegate.h"
#include "Traffic/EntryReader.h"
#include "Traffic/TrafficEntriesStore.h"
#include "Widgets/OverlayScrollBar.h"

#include <QAbstractItemDelegate>
#include <QHeaderView>
#include <QMenu>
#include <QShortcut>
#include <QStyleOptionViewItem>
#include <QTreeView>

namespace {

QString normalized(const QString& text) {
    return text.trimmed().toLower();
}

bool sameApp(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

void showNothingReplayable(SidebarAlerts& alerts) {
    alerts.run(SidebarAlerts::Style::warning, QStringLiteral("No replayable requests to export"),
               QStringLiteral("Captured rows were filtered out (CONNECT or malformed URLs)."), {});
}

} // namespace

AllSectionOutlineController::AllSectionOutlineController(const SidebarViewServices& services,
                                                         TrafficEntriesStore& store, QWidget* parentWidget)
    : QObject(parentWidget), services_(services), store_(store) {
    outlineView_ = new QTreeView(parentWidget);
    outlineView_->setObjectName(QStringLiteral("allAppsOutline"));
    model_ = new AllAppsTreeModel(this);
    outlineView_->setModel(model_);
    outlineView_->setItemDelegate(new AllAppsOutlineDelegate(outlineView_));
    outlineView_->setHeaderHidden(true);
    outlineView_->setIndentation(14);
    outlineView_->setUniformRowHeights(false);
    // Selection mirrors the app-group filter; only code selects.
    outlineView_->setSelectionMode(QAbstractItemView::NoSelection);
    outlineView_->setExpandsOnDoubleClick(false);
    // Reached with Tab, never taken by a click.
    outlineView_->setFocusPolicy(Qt::TabFocus);
    outlineView_->setFrameShape(QFrame::NoFrame);
    outlineView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroller over the rows, not beside them: host names keep the pane's whole width.
    new OverlayScrollBar(outlineView_);
    outlineView_->setTextElideMode(Qt::ElideMiddle);
    outlineView_->viewport()->setAutoFillBackground(false);
    // The delegate draws the selected row itself; the branch column keeps no highlight of its own.
    outlineView_->setStyleSheet(
        QStringLiteral("QTreeView { background: transparent; show-decoration-selected: 0; }"));
    outlineView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(outlineView_, &QTreeView::clicked, this, &AllSectionOutlineController::rowClicked);
    // Return picks the current row; activated is not used, as a click activates too on some desktops.
    auto* pick =
        new QShortcut(QKeySequence(Qt::Key_Return), outlineView_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(pick, &QShortcut::activated, this, [this] {
        if (outlineView_->currentIndex().isValid()) {
            rowClicked(outlineView_->currentIndex());
        }
    });
    connect(outlineView_, &QTreeView::customContextMenuRequested, this,
            &AllSectionOutlineController::showContextMenu);
    connect(outlineView_, &QTreeView::expanded, this, &AllSectionOutlineController::neededWidthChanged);
    connect(outlineView_, &QTreeView::collapsed, this, &AllSectionOutlineController::neededWidthChanged);
}

int AllSectionOutlineController::neededWidth() const {
    QStyleOptionViewItem option;
    option.initFrom(outlineView_);
    QAbstractItemDelegate* delegate = outlineView_->itemDelegate();
    const int indent = outlineView_->indentation();
    // Rows start one indentation in (the disclosure arrow), hosts one more.
    int widest = 0;
    for (int app = 0; app < model_->rowCount(); ++app) {
        const QModelIndex appIndex = model_->index(app, 0);
        widest = std::max(widest, indent + delegate->sizeHint(option, appIndex).width());
        if (!outlineView_->isExpanded(appIndex)) {
            continue;
        }
        for (int host = 0; host < model_->rowCount(appIndex); ++host) {
            const QModelIndex hostIndex = model_->index(host, 0, appIndex);
            widest = std::max(widest, 2 * indent + delegate->sizeHint(option, hostIndex).width());
        }
    }
    return widest + 2 * outlineView_->frameWidth();
}

AllSectionOutlineController::~AllSectionOutlineController() = default;

void AllSectionOutlineController::applyGroups(const QList<AppGroup>& groups,
                                              const std::optional<AppGroupFilter>& filter) {
    const auto& roots = model_->rootOrder();
    if (lastAppliedFilter_ && *lastAppliedFilter_ == filter && groups.size() == lastAppliedGroupCount_ &&
        groups.size() == roots.size()) {
        bool same = true;
        for (qsizetype i = 0; same && i < groups.size(); ++i) {
            same = groups[i].app.toLower() == roots[i]->key && roots[i]->hasHosts(groups[i].hosts);
        }
        if (same) {
            return;
        }
    }
    lastAppliedGroupCount_ = int(groups.size());
    lastAppliedFilter_ = filter;
    model_->setStyleFilter(filter);

    bool sameKeys = groups.size() == roots.size();
    for (qsizetype i = 0; sameKeys && i < groups.size(); ++i) {
        sameKeys = groups[i].app.toLower() == roots[i]->key;
    }
    if (!sameKeys) {
        QSet<QString> expanded;
        for (int i = 0; i < roots.size(); ++i) {
            if (outlineView_->isExpanded(model_->indexOfApp(i))) {
                expanded.insert(roots[i]->key);
            }
        }
        QList<std::shared_ptr<AppGroupNode>> order;
        order.reserve(groups.size());
        const auto& pool = model_->nodePool();
        for (const AppGroup& group : groups) {
            const QString key = group.app.toLower();
            std::shared_ptr<AppGroupNode> node = pool.value(key);
            if (!node) {
                node = std::make_shared<AppGroupNode>(key, group.app, group.hosts);
            } else {
                node->updateHosts(group.hosts);
            }
            order.append(std::move(node));
        }
        model_->replaceRoots(std::move(order));
        const auto& now = model_->rootOrder();
        for (int i = 0; i < now.size(); ++i) {
            if (expanded.contains(now[i]->key)) {
                outlineView_->expand(model_->indexOfApp(i));
            }
        }
    } else {
        for (int i = 0; i < groups.size(); ++i) {
            if (!roots[i]->hasHosts(groups[i].hosts)) {
                model_->reloadApp(i, groups[i].hosts);
            }
        }
    }
    syncSelection(filter);
    emit neededWidthChanged();
}

void AllSectionOutlineController::syncSelection(const std::optional<AppGroupFilter>& filter) {
    const auto& roots = model_->rootOrder();
    if (roots.isEmpty()) {
        return;
    }
    QItemSelectionModel* selection = outlineView_->selectionModel();
    if (!filter) {
        selection->clearSelection();
        return;
    }
    int appRow = -1;
    for (int i = 0; i < roots.size(); ++i) {
        if (sameApp(roots[i]->displayName, filter->appName)) {
            appRow = i;
            break;
        }
    }
    if (appRow < 0) {
        return;
    }
    const QModelIndex appIndex = model_->indexOfApp(appRow);
    if (!filter->host) {
        selection->select(appIndex, QItemSelectionModel::ClearAndSelect);
        return;
    }
    const auto& hosts = roots[appRow]->hostNodes;
    for (int i = 0; i < hosts.size(); ++i) {
        if (hosts[i]->host == *filter->host) {
            // A host under a collapsed app has no row to select.
            if (outlineView_->isExpanded(appIndex)) {
                selection->select(model_->index(i, 0, appIndex), QItemSelectionModel::ClearAndSelect);
            }
            return;
        }
    }
}

void AllSectionOutlineController::rowClicked(const QModelIndex& index) {
    FilterManager& filters = services_.filters;
    const std::optional<AppGroupFilter>& current = filters.appGroupFilter();
    if (AppGroupNode* app = model_->appNode(index)) {
        outlineView_->setExpanded(index, !outlineView_->isExpanded(index));
        if (current && !current->host && sameApp(current->appName, app->displayName)) {
            filters.setAppGroupFilter(std::nullopt);
        } else {
            filters.setAppGroupFilter(AppGroupFilter{app->displayName, std::nullopt});
        }
        return;
    }
    if (HostNode* host = model_->hostNode(index)) {
        const QString app = host->parent->displayName;
        if (current && sameApp(current->appName, app) && current->host == host->host) {
            filters.setAppGroupFilter(AppGroupFilter{app, std::nullopt});
        } else {
            filters.setAppGroupFilter(AppGroupFilter{app, host->host});
        }
    }
}

QSet<QString> AllSectionOutlineController::pinnedDomains() const {
    QSet<QString> domains;
    for (const PinnedPattern& pattern : services_.pins.pinnedPatterns()) {
        domains.insert(pattern.domain);
    }
    return domains;
}

QList<OutlineMenuItem>
AllSectionOutlineController::menuItems(AppGroupNode* app, const std::optional<QString>& host,
                                       const std::function<bool(const QString&)>& isIntercepted,
                                       const QSet<QString>& pinnedDomains,
                                       const std::function<bool(const QString&)>& hasBreakpoint) {
    using A = OutlineMenuItem::Action;
    QList<OutlineMenuItem> items;
    if (app) {
        const QStringList hosts = app->hosts();
        if (hosts.isEmpty()) {
            return items;
        }
        auto pair = [&](const std::function<bool(const QString&)>& test, const QString& on, A onAction,
                        const QString& off, A offAction) {
            const bool all = std::all_of(hosts.begin(), hosts.end(), test);
            const bool any = std::any_of(hosts.begin(), hosts.end(), test);
            if (!all) {
                items.append({on, onAction, app});
            }
            if (any) {
                items.append({off, offAction, app});
            }
        };
        pair(isIntercepted, QStringLiteral("Enable SSL Proxying for All Domains"), A::enableSslForGroup,
             QStringLiteral("Disable SSL Proxying for All Domains"), A::disableSslForGroup);
        items.append(OutlineMenuItem::divider());
        pair([&](const QString& h) { return pinnedDomains.contains(h); }, QStringLiteral("Pin All Domains"),
             A::pinGroup, QStringLiteral("Unpin All Domains"), A::unpinGroup);
        items.append(OutlineMenuItem::divider());
        pair(hasBreakpoint, QStringLiteral("Enable BreakPoint for all Domains"), A::enableBreakPointForGroup,
             QStringLiteral("Disable BreakPoint for all Domains"), A::disableBreakPointForGroup);
        items.append(OutlineMenuItem::divider());
        items.append({QStringLiteral("Export App Group as API Client Collection"),
                      A::exportAppGroupAsApiCollection, app});
        return items;
    }
    if (host) {
        const QString& h = *host;
        items.append(isIntercepted(h)
                         ? OutlineMenuItem{"Disable SSL Proxying for " + h, A::disableSslForHost, h}
                         : OutlineMenuItem{"Enable SSL Proxying for " + h, A::enableSslForHost, h});
        items.append(OutlineMenuItem::divider());
        items.append(pinnedDomains.contains(h) ? OutlineMenuItem{"Unpin " + h, A::unpinHost, h}
                                               : OutlineMenuItem{"Pin " + h, A::pinHost, h});
        items.append(OutlineMenuItem::divider());
        items.append(hasBreakpoint(h)
                         ? OutlineMenuItem{"Disable BreakPoint for " + h, A::disableBreakPointForHost, h}
                         : OutlineMenuItem{"Enable BreakPoint for " + h, A::enableBreakPointForHost, h});
    }
    return items;
}

QList<OutlineMenuItem> AllSectionOutlineController::buildContextMenu(const QModelIndex& index) const {
    AppGroupNode* app = model_->appNode(index);
    HostNode* host = model_->hostNode(index);
    if (!app && !host) {
        return {};
    }
    SslMitmRulesManager& interception = services_.interception;
    BreakpointBridge& breakpoints = services_.breakpoints;
    return menuItems(
        app, host ? std::optional<QString>(host->host) : std::nullopt,
        [&](const QString& h) { return interception.isSslMitmEnabled(h); }, pinnedDomains(),
        [&](const QString& h) { return breakpoints.hasHostRule(h); });
}

void AllSectionOutlineController::showContextMenu(const QPoint& position) {
    const QList<OutlineMenuItem> items = buildContextMenu(outlineView_->indexAt(position));
    if (items.isEmpty()) {
        return;
    }
    QMenu menu(outlineView_);
    for (const OutlineMenuItem& item : items) {
        if (item.separator) {
            menu.addSeparator();
        } else {
            menu.addAction(item.title, this, [this, item] { perform(item); });
        }
    }
    menu.exec(outlineView_->viewport()->mapToGlobal(position));
}

void AllSectionOutlineController::perform(const OutlineMenuItem& item) {
    if (AppGroupNode* const* app = std::get_if<AppGroupNode*>(&item.represented); app && *app) {
        performOnApp(item.action, **app);
    } else if (const QString* host = std::get_if<QString>(&item.represented)) {
        performOnHost(item.action, *host);
    }
}

void AllSectionOutlineController::performOnApp(OutlineMenuItem::Action action, AppGroupNode& app) {
    using A = OutlineMenuItem::Action;
    PinManager& pins = services_.pins;
    switch (action) {
    case A::enableSslForGroup:
        for (const QString& h : app.hosts()) {
            services_.interception.enableSslForHost(h);
        }
        break;
    case A::disableSslForGroup:
        for (const QString& h : app.hosts()) {
            services_.interception.disableSslForHost(h);
        }
        break;
    case A::pinGroup: {
        const QSet<QString> pinned = pinnedDomains();
        for (const QString& h : app.hosts()) {
            if (!pinned.contains(h)) {
                pins.pin(app.displayName, h);
            }
        }
        break;
    }
    case A::unpinGroup: {
        const QStringList hosts = app.hosts();
        const QList<PinnedPattern> patterns = pins.pinnedPatterns();
        for (const PinnedPattern& pattern : patterns) {
            if (hosts.contains(pattern.domain)) {
                pins.unpin(pattern.id);
            }
        }
        break;
    }
    case A::enableBreakPointForGroup:
        for (const QString& h : app.hosts()) {
            services_.breakpoints.enableHostBreakpoint(h, app.displayName);
        }
        break;
    case A::disableBreakPointForGroup:
        for (const QString& h : app.hosts()) {
            services_.breakpoints.removeHostRules(h);
        }
        break;
    case A::exportAppGroupAsApiCollection:
        exportAppGroup(app);
        break;
    default: // the host's own actions
        break;
    }
}

void AllSectionOutlineController::performOnHost(OutlineMenuItem::Action action, const QString& host) {
    using A = OutlineMenuItem::Action;
    PinManager& pins = services_.pins;
    switch (action) {
    case A::enableSslForHost:
        services_.interception.enableSslForHost(host);
        break;
    case A::disableSslForHost:
        services_.interception.disableSslForHost(host);
        break;
    case A::pinHost:
        pins.pin(host, host);
        break;
    case A::unpinHost:
        for (const PinnedPattern& pattern : pins.pinnedPatterns()) {
            if (pattern.domain == host) {
                pins.unpin(pattern.id);
                break;
            }
        }
        break;
    case A::enableBreakPointForHost:
        services_.breakpoints.enableHostBreakpoint(host, std::nullopt);
        break;
    case A::disableBreakPointForHost:
        services_.breakpoints.removeHostRules(host);
        break;
    default: // an app's actions
        break;
    }
}

bool AllSectionOutlineController::collectionExists(const QString& name) const {
    const QString n = normalized(name);
    if (n.isEmpty()) {
        return false;
    }
    for (const auto& request : services_.workspace().savedRequests()) {
        if (normalized(request.folderHost) == n) {
            return true;
        }
    }
    for (const ApiEnvironment& environment : services_.environments().environments()) {
        if (environment.collectionScopeKey && normalized(*environment.collectionScopeKey) == n) {
            return true;
        }
    }
    return false;
}

void AllSectionOutlineController::removeScopedEnvironments(const QString& name) {
    EnvironmentManager& environments = services_.environments();
    const QString n = normalized(name);
    QList<QUuid> ids;
    for (const ApiEnvironment& environment : environments.environments()) {
        if (environment.collectionScopeKey && normalized(*environment.collectionScopeKey) == n) {
            ids.append(environment.id);
        }
    }
    for (const QUuid& id : ids) {
        environments.deleteEnvironment(id);
    }
}

QString AllSectionOutlineController::uniqueCollectionName(const QString& base) const {
    if (!collectionExists(base)) {
        return base;
    }
    const QString copy = base + QStringLiteral(" (Copy)");
    if (!collectionExists(copy)) {
        return copy;
    }
    for (int n = 2;; ++n) {
        const QString candidate = base + QStringLiteral(" (Copy %1)").arg(n);
        if (!collectionExists(candidate)) {
            return candidate;
        }
    }
}

void AllSectionOutlineController::exportAppGroup(const AppGroupNode& node) {
    const QString appName = node.displayName;
    const QStringList hostList = node.hosts();
    const QSet<QString> hostSet(hostList.begin(), hostList.end());
    QList<TrafficRow> rows;
    for (const TrafficRow& entry : store_.entries()) {
        if (sameApp(entry.clientName(), appName) && hostSet.contains(entry.host)) {
            rows.append(entry);
        }
    }
    SidebarAlerts& alerts = services_.alerts;
    if (rows.isEmpty()) {
        alerts.run(SidebarAlerts::Style::warning, QStringLiteral("No requests to export"),
                   QStringLiteral("This app group has no captured requests yet."), {});
        return;
    }
    QString name = QStringLiteral("Captured / ") + appName;
    bool replacing = false;
    if (collectionExists(name)) {
        const int answer = alerts.run(
            SidebarAlerts::Style::informational, QStringLiteral("Collection already exists"),
            QStringLiteral(
                "A collection (or scoped environments) named \"%1\" already exists. Do you want to "
                "replace it or create another copy?")
                .arg(name),
            {QStringLiteral("Replace Existing"), QStringLiteral("Create Another Copy"),
             QStringLiteral("Cancel")});
        if (answer == 0) {
            replacing = true;
        } else if (answer == 1) {
            name = uniqueCollectionName(name);
        } else {
            return;
        }
    }
    // The list's rows lack most headers and the bodies the collection's requests carry; their full copies
    // are read off the main thread.
    services_.entryReader.fullCopies(rows, this, [this, name, replacing](const QList<TrafficEntry>& full) {
        exportFullCopies(full, name, replacing);
    });
}

void AllSectionOutlineController::exportFullCopies(const QList<TrafficEntry>& entries, const QString& name,
                                                   bool replacing) {
    SidebarAlerts& alerts = services_.alerts;
    PostmanWorkspaceViewModel& workspace = services_.workspace();
    if (replacing) {
        // The old collection goes only once the new export has something in it: a trial export under a
        // free name tells, and is dropped again before the real one.
        const QString trial = uniqueCollectionName(name);
        const qint64 exported = workspace.exportAppGroup(entries, trial).exported;
        workspace.deleteCollection(trial);
        removeScopedEnvironments(trial);
        if (exported < 1) {
            showNothingReplayable(alerts);
            return;
        }
        workspace.deleteCollection(name);
        removeScopedEnvironments(name);
    }
    const auto summary = workspace.exportAppGroup(entries, name);
    if (summary.exported < 1) {
        showNothingReplayable(alerts);
        return;
    }
    services_.navigation.setTrafficRailSection(TrafficRailSection::postman);
}
