#pragma once

#include "Traffic/TrafficEntryList.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

struct AppGroup;

// The All-apps outline's groups as counts of the rows of each app and host, in first-seen order, so a new
// list is counted by the rows it added or removed instead of grouped whole. Any thread, one at a time.
class AppGroupCounts {
public:
    // The whole list counted.
    static AppGroupCounts of(const TrafficEntryList& entries);

    // Counts the rows entries adds to or removes from the list last counted. False when only a whole count
    // gives the groups (the first row of a group that stays removed, a row added before others, a row
    // moved to another group); the counts are then of no use.
    bool follow(const TrafficEntryList& entries);

    // As AppGroupsModel::computeAppGroups gives them: apps in order of their first row ("Unknown" last), the
    // name as that row spells it, at most maxHosts hosts each in order of their first row.
    QList<AppGroup> groups(qsizetype maxHosts) const;

private:
    struct Host {
        qint64 rows = 0;
        QString firstId;
    };
    struct App {
        QString name;
        QString firstId;
        qint64 rows = 0;
        QStringList hostOrder; // every host, not only those shown
        QHash<QString, Host> hosts;
    };

    void add(const TrafficRow& row);
    // False when the row was the first of a group that stays.
    bool remove(const TrafficRow& row);

    QStringList appOrder_; // by key: the lower-cased name
    QHash<QString, App> apps_;
    TrafficEntryList counted_;
};
