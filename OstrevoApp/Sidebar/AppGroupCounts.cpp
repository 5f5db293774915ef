#include "Sidebar/AppGroupCounts.h"

#include "Sidebar/AppGroupsModel.h"
#include "Traffic/TrafficListChanges.h"

#include <optional>
#include <unordered_map>

AppGroupCounts AppGroupCounts::of(const TrafficEntryList& entries) {
    AppGroupCounts counts;
    for (const TrafficRow& row : entries) {
        counts.add(row);
    }
    counts.counted_ = entries;
    return counts;
}

void AppGroupCounts::add(const TrafficRow& row) {
    const QString name = row.clientName();
    const QString key = name.toLower();
    auto app = apps_.find(key);
    if (app == apps_.end()) {
        app = apps_.insert(key, App{name, row.id, 0, {}, {}});
        appOrder_.append(key);
    }
    ++app->rows;
    auto host = app->hosts.find(row.host);
    if (host == app->hosts.end()) {
        host = app->hosts.insert(row.host, Host{0, row.id});
        app->hostOrder.append(row.host);
    }
    ++host->rows;
}

bool AppGroupCounts::remove(const TrafficRow& row) {
    const QString key = row.clientName().toLower();
    const auto app = apps_.find(key);
    if (app == apps_.end()) {
        return false;
    }
    const auto host = app->hosts.find(row.host);
    if (host == app->hosts.end()) {
        return false;
    }
    if (--host->rows == 0) {
        app->hostOrder.removeOne(row.host);
        app->hosts.erase(host);
    } else if (host->firstId == row.id) {
        return false;
    }
    if (--app->rows == 0) {
        appOrder_.removeOne(key);
        apps_.erase(app);
    } else if (app->firstId == row.id) {
        return false;
    }
    return true;
}

bool AppGroupCounts::follow(const TrafficEntryList& entries) {
    if (entries.isEmpty()) {
        *this = AppGroupCounts();
        return true;
    }
    // A list replaced whole is counted whole, off the main thread.
    constexpr qsizetype followedRows = 16384;
    const std::optional<TrafficListChanges> changed = changedTrafficRows(counted_, entries, followedRows);
    if (!changed) {
        return false;
    }
    const TrafficListChanges& changes = *changed;
    std::unordered_map<EntryId, const TrafficRow*> removed;
    removed.reserve(changes.removed.size());
    for (const TrafficRow& row : changes.removed) {
        removed.emplace(row.id, &row);
    }
    std::vector<const TrafficRow*> fresh;
    for (const TrafficRow& row : changes.added) {
        const auto before = removed.find(row.id);
        if (before == removed.end()) {
            fresh.push_back(&row);
            continue;
        }
        // The same exchange, changed in place: it stays in its groups, or a whole count places it.
        const TrafficRow& old = *before->second;
        const QString name = row.clientName();
        if (name.toLower() != old.clientName().toLower() || row.host != old.host) {
            return false;
        }
        App& app = apps_[name.toLower()];
        if (app.firstId == row.id) {
            app.name = name;
        }
        removed.erase(before);
    }
    // New exchanges come at the end; one placed before others changes which row is first.
    const qsizetype tail = entries.size() - qsizetype(fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        if (entries.at(tail + qsizetype(i)).id != fresh[i]->id) {
            return false;
        }
    }
    for (const TrafficRow& row : changes.removed) {
        if (removed.contains(row.id) && !remove(row)) {
            return false;
        }
    }
    for (const TrafficRow* row : fresh) {
        add(*row);
    }
    counted_ = entries;
    return true;
}

QList<AppGroup> AppGroupCounts::groups(qsizetype maxHosts) const {
    QList<AppGroup> result;
    result.reserve(appOrder_.size());
    std::optional<AppGroup> unknown;
    for (const QString& key : appOrder_) {
        const App& app = *apps_.constFind(key);
        AppGroup group{app.name, app.hostOrder.mid(0, maxHosts)};
        if (app.name == QLatin1String("Unknown") && !unknown) {
            unknown = std::move(group);
        } else {
            result.append(std::move(group));
        }
    }
    if (unknown) {
        result.append(std::move(*unknown));
    }
    return result;
}
