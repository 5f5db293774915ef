// The API client's saved requests against the real engine: its store, its grouping, a damaged store.
#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"

#include "ApiClient/Execution/ImportedScriptTrust.h"
#include "FakePlatform.h"
#include "Navigation/NavigationManager.h"
#include "Platform/UserDefaults.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class ApiClientWorkspaceEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::UserDefaults::standard().clearAll();
        QFile::remove(storePath());
        for (const QString& name :
             QDir(testDataDir()).entryList({"api_client_saved_requests.json.corrupt-*"}))
            QFile::remove(QDir(testDataDir()).filePath(name));
        environments = std::make_unique<EnvironmentManager>(folder.path(), testSettings());
    }

    static QString storePath() { return QDir(testDataDir()).filePath("api_client_saved_requests.json"); }

    std::unique_ptr<PostmanWorkspaceViewModel> loadedWorkspace() {
        auto w = std::make_unique<PostmanWorkspaceViewModel>(Platform::Scheduler::standard(), *environments,
                                                             scriptTrust, navigation);
        w->loadIfNeeded();
        EXPECT_TRUE(waitUntil([&] { return w->isLoaded(); }));
        return w;
    }

    ImportedScriptTrust scriptTrust;
    NavigationManager navigation{testSettings()};
    TempFolder folder;
    std::unique_ptr<EnvironmentManager> environments;
};

TEST_F(ApiClientWorkspaceEndToEnd, FirstStartSeedsSamplesThatTheNextStartLoadsAndGroups) {
    auto first = loadedWorkspace();
    ASSERT_EQ(first->savedRequests().size(), 5);
    first->persistence().drain();
    ASSERT_TRUE(QFileInfo::exists(storePath()));
    EXPECT_EQ(QFileInfo(storePath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());

    auto second = loadedWorkspace();
    EXPECT_EQ(PostmanRequestDraft::listToJson(second->savedRequests()),
              PostmanRequestDraft::listToJson(first->savedRequests()));
    // The engine's grouping, 180 ms after the load.
    ASSERT_TRUE(waitUntil([&] { return second->groupedRequests().size() == 2; }));
    EXPECT_EQ(second->groupedRequests()[0].host, "Sample Collections / Hacker News");
    EXPECT_EQ(second->groupedRequests()[0].items.size(), 4);
    EXPECT_EQ(second->groupedRequests()[1].host, "Sample Collections / Hello World");
    EXPECT_EQ(second->groupedRequests()[0].items, second->savedRequests().mid(0, 4));

    second->setCollectionSearchText("HEALTH");
    second->scheduleRegroup();
    ASSERT_TRUE(waitUntil([&] { return second->groupedRequests().size() == 1; }));
    EXPECT_EQ(second->groupedRequests()[0].items[0].name, "Health Check");
}

TEST_F(ApiClientWorkspaceEndToEnd, DamagedStoreGivesNoSamplesAndIsFoundSetAside) {
    ASSERT_TRUE(writeFile(storePath(), "[{\"id\": broken"));
    auto w = loadedWorkspace();
    EXPECT_TRUE(w->savedRequests().isEmpty());
    w->persistence().drain();
    const QStringList aside = QDir(testDataDir()).entryList({"api_client_saved_requests.json.corrupt-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(QDir(testDataDir()).filePath(aside[0])), "[{\"id\": broken");
    EXPECT_FALSE(QFileInfo::exists(storePath())); // no samples were written over it

    w->selectedTab()->setUrl("https://a.test/new");
    w->saveCurrentTab();
    w->persistence().drain();
    auto again = loadedWorkspace();
    ASSERT_EQ(again->savedRequests().size(), 1);
    EXPECT_EQ(again->savedRequests()[0].url, "https://a.test/new");
}

} // namespace
