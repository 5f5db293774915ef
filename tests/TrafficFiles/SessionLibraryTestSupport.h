#pragma once

// Shared by the saved-session tests: a library over its own folder and traffic store, and dialogs that
// tests answer.

#include "ApiClient/Execution/RequestExecutor.h"
#include "FakeFileDialogs.h"
#include "FakePlatform.h"
#include "ManualScheduler.h"
#include "Navigation/NavigationManager.h"
#include "Platform/FileDialogs.h"
#include "Platform/Scheduler.h"
#include "Session/ProxyManager.h"
#include "Sidebar/FilterManager.h"
#include "TestSupport.h"
#include "TrafficFiles/HarExport.h"
#include "TrafficFiles/HarSessionLibrary.h"
#include "TrafficFiles/TrafficFilesService.h"
#include "TrafficFilesTestSupport.h"

#include <QDir>

#include <deque>
#include <memory>
#include <vector>

namespace sessions_test {

class LibraryTrafficStore : public ProxyManager {
public:
    LibraryTrafficStore() : ProxyManager(Platform::Scheduler::standard()) {}
};

// A HAR document of `count` exchanges; `tag` makes the bytes of different calls differ.
inline QByteArray harOf(int count, const QString& tag = QStringLiteral("a")) {
    QList<TrafficEntry> entries;
    for (int i = 0; i < count; ++i) {
        TrafficEntry entry = makeEntry(QStringLiteral("e-%1").arg(i), QStringLiteral("GET"),
                                       QStringLiteral("https://api.test/%1/%2").arg(tag).arg(i),
                                       1700000000000ULL + quint64(i));
        entry.response = makeResponse(200, "ok");
        entries.append(entry);
    }
    return buildHarExport(entries, false).value_or(QByteArray());
}

// A library in a folder of its own, with a filter and a navigation of its own, the navigation moved away from
// the HAR group. Its background work (files read, copies kept) runs at once unless a test holds it
// (scheduler.backgroundRunsAtOnce).
class LibraryFixture {
public:
    LibraryFixture() {
        navigation.setSelectedTab(1);
        navigation.setTrafficRailSection(TrafficRailSection::scripts);
        scheduler.backgroundRunsAtOnce = true;
    }

    HarSessionLibrary::Services services() { return {store, filters, navigation, transfers, scheduler}; }
    std::unique_ptr<HarSessionLibrary> openLibrary() {
        return std::make_unique<HarSessionLibrary>(folder.path(), services());
    }

    QString indexPath() const { return folder.filePath(QLatin1String(HarSessionLibrary::indexFileName)); }
    QString copiesPath() const { return folder.filePath(QLatin1String(HarSessionLibrary::folderName)); }
    QStringList copies() const { return QDir(copiesPath()).entryList(QDir::Files, QDir::Name); }
    qsizetype trafficCount() { return store.trafficStore().entries().size(); }

    TempFolder folder;
    TempFolder files; // files "on disk" that the user picks
    LibraryTrafficStore store;
    FilterManager filters;
    NavigationManager navigation{testSettings()};
    RequestExecutor executor{Platform::Scheduler::standard()};
    ManualScheduler scheduler;
    TrafficFilesService transfers{store, executor, scheduler};
};

} // namespace sessions_test
