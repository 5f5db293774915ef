#pragma once

#include "Traffic/TrafficEntry.h"
#include "Traffic/TrafficEntryList.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class AppGroupCounts;
class TrafficEntriesStore;
namespace Platform {
class Scheduler;
}

// One app of the All-apps outline with the hosts it talked to, both in first-seen order.
struct AppGroup {
    QString app;
    QStringList hosts;

    bool operator==(const AppGroup& other) const = default;
};

// Groups the captured traffic by app for the All-apps outline. A list published with a new change key (a
// cheap one) is counted at once by the rows it added or removed since it was last grouped; only when that
// cannot tell is the whole list grouped, in the background, after a quiet period (so a stream of snapshots
// costs one whole grouping per pause) and one at a time. Main thread only.
class AppGroupsModel : public QObject {
    Q_OBJECT

public:
    static constexpr int maxHostsPerApp = 200;
    static constexpr int quietPeriodMs = 400;

    // Grouping runs in scheduler's background.
    explicit AppGroupsModel(Platform::Scheduler& scheduler, QObject* parent = nullptr,
                            int quietMs = quietPeriodMs);
    ~AppGroupsModel() override;

    const QList<AppGroup>& groups() const { return groups_; }
    // Installs the grouping chain on the store once; later calls do nothing.
    void bind(TrafficEntriesStore& store);

    // Pure: apps in order of their first entry (the "Unknown" app last), at most 200 hosts each.
    static QList<AppGroup> computeAppGroups(const TrafficEntryList& entries);

signals:
    // Every delivery, also of a list equal to the one held.
    void groupsChanged();

private:
    struct StructuralKey {
        qsizetype count = 0;
        QString lastApp;
        QString lastHost;
        bool operator==(const StructuralKey& other) const = default;
    };
    static StructuralKey keyFor(const TrafficEntryList& entries);
    void onEntriesPublished(const TrafficEntryList& entries);
    void regroup();
    // Counts the rows entries changed and delivers the groups if they differ; false (and no counts) when
    // only a whole grouping tells.
    bool follow(const TrafficEntryList& entries);

    Platform::Scheduler& scheduler_;
    QList<AppGroup> groups_;
    bool bound_ = false;
    bool hasKey_ = false;
    StructuralKey lastKey_;
    QPointer<TrafficEntriesStore> store_;
    QTimer quietTimer_;
    // The counts the groups were last made from; none while a whole grouping is due or running.
    std::unique_ptr<AppGroupCounts> counts_;
    bool groupingWhole_ = false;
};
