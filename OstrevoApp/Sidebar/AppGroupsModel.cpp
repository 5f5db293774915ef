#include "Sidebar/AppGroupsModel.h"

#include "Platform/Scheduler.h"
#include "Sidebar/AppGroupCounts.h"
#include "Traffic/TrafficEntriesStore.h"

#include <QHash>

AppGroupsModel::AppGroupsModel(Platform::Scheduler& scheduler, QObject* parent, int quietMs)
    : QObject(parent), scheduler_(scheduler) {
    quietTimer_.setSingleShot(true);
    quietTimer_.setInterval(quietMs);
    connect(&quietTimer_, &QTimer::timeout, this, &AppGroupsModel::regroup);
}

AppGroupsModel::~AppGroupsModel() = default;

void AppGroupsModel::bind(TrafficEntriesStore& store) {
    if (bound_) {
        return;
    }
    bound_ = true;
    store_ = &store;
    connect(&store, &TrafficEntriesStore::entriesChanged, this, &AppGroupsModel::onEntriesPublished);
    // The current list counts as the first publication, so a fresh model groups what is already captured.
    onEntriesPublished(store.entries());
}

AppGroupsModel::StructuralKey AppGroupsModel::keyFor(const TrafficEntryList& entries) {
    if (entries.isEmpty()) {
        return {};
    }
    const TrafficHead& last = entries.constLast();
    return {entries.size(), last.clientName().toLower(), last.host};
}

void AppGroupsModel::onEntriesPublished(const TrafficEntryList& entries) {
    const StructuralKey key = keyFor(entries);
    if (hasKey_ && key == lastKey_) {
        return;
    }
    hasKey_ = true;
    lastKey_ = key;
    // Counted on the turn that published it, by the rows it changed: no second turn of the main thread.
    if (counts_ && follow(entries)) {
        return;
    }
    if (!groupingWhole_) {
        quietTimer_.start();
    }
}

bool AppGroupsModel::follow(const TrafficEntryList& entries) {
    if (!counts_->follow(entries)) {
        counts_.reset();
        return false;
    }
    // A new exchange of an app and host already listed changes no group: the outline is left as it is.
    QList<AppGroup> groups = counts_->groups(maxHostsPerApp);
    if (groups != groups_) {
        groups_ = std::move(groups);
        emit groupsChanged();
    }
    return true;
}

void AppGroupsModel::regroup() {
    if (!store_ || groupingWhole_) {
        return; // the grouping under way follows the list held when it ends
    }
    TrafficEntryList entries = store_->entries();
    if (counts_ && follow(entries)) {
        return;
    }
    // The store is main-thread only: copy its list here (implicitly shared) and count it off the main thread.
    counts_.reset();
    groupingWhole_ = true;
    auto result = std::make_shared<AppGroupCounts>();
    scheduler_.background(
        this, [result, entries = std::move(entries)] { *result = AppGroupCounts::of(entries); },
        [this, result] {
            groupingWhole_ = false;
            counts_ = std::make_unique<AppGroupCounts>(std::move(*result));
            QList<AppGroup> grouped = counts_->groups(maxHostsPerApp);
            // What was published meanwhile is counted by its rows; the whole list again only when that
            // cannot tell.
            if (store_ && !counts_->follow(store_->entries())) {
                counts_.reset();
                quietTimer_.start();
            } else {
                grouped = counts_->groups(maxHostsPerApp);
            }
            groups_ = std::move(grouped);
            emit groupsChanged();
        });
}

QList<AppGroup> AppGroupsModel::computeAppGroups(const TrafficEntryList& entries) {
    QList<AppGroup> result;
    QHash<QString, qsizetype> indexByKey;
    for (const TrafficHead& entry : entries) {
        const QString name = entry.clientName();
        const QString key = name.toLower();
        auto it = indexByKey.constFind(key);
        if (it == indexByKey.cend()) {
            it = indexByKey.insert(key, result.size());
            result.append(AppGroup{name, {}});
        }
        QStringList& hosts = result[*it].hosts;
        if (hosts.size() >= maxHostsPerApp || hosts.contains(entry.host)) {
            continue;
        }
        hosts.append(entry.host);
    }
    for (qsizetype i = 0; i < result.size(); ++i) {
        if (result[i].app == QLatin1String("Unknown")) {
            if (i != result.size() - 1) {
                result.append(result.takeAt(i));
            }
            break;
        }
    }
    return result;
}
