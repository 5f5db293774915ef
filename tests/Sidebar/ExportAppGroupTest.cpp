#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "Breakpoints/BreakpointBridge.h"
#include "Certificates/SslMitmRulesManager.h"
#include "FakePlatform.h"
#include "Navigation/NavigationManager.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Session/ProxyManager.h"
#include "Sidebar/AllAppsTreeModel.h"
#include "Sidebar/FilterManager.h"
#include "Sidebar/PinManager.h"
#include "Sidebar/Views/AllSectionOutlineController.h"
#include "Traffic/EntryReader.h"
#include "Traffic/TrafficEntriesStore.h"

#include "ApiClient/WorkspaceModelFixture.h"
#include "FakeCore.h"
#include "ScriptedAlerts.h"
#include "TestSupport.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

TrafficEntry captured(const QString& app, const QString& host, const QString& method, const QString& path) {
    TrafficEntry e;
    e.id = QUuid::createUuid().toString();
    e.appName = app;
    e.host = host;
    e.scheme = "https";
    e.request.method = method;
    e.request.path = path;
    e.request.url = "https://" + host + path;
    return e;
}

PostmanRequestDraft saved(const QString& folder) {
    return savedDraft("old", folder, "https://old.test/x");
}

class ExportAppGroupTest : public WorkspaceModelFixture {
protected:
    void TearDown() override {
        delete host;
        WorkspaceModelFixture::TearDown();
    }
    // A workspace holding the given saved requests, and an outline showing Mail on m.com.
    void make(const QList<PostmanRequestDraft>& stored, const QList<TrafficEntry>& entries) {
        FakeCore::instance().setReply("ostrevo_postman_workspace_load",
                                      PostmanRequestDraft::listToJson(stored).dump());
        WorkspaceModelFixture::make();
        vm->loadIfNeeded();
        ASSERT_TRUE(waitUntil([&] { return vm->isLoaded(); }));
        store.setEntries(entries);
        host = new QWidget;
        controller = new AllSectionOutlineController(
            SidebarViewServices{proxy, reader, pins, filters, navigation, interception, breakpoints, alerts,
                                Platform::Scheduler::standard(),
                                [this]() -> PostmanWorkspaceViewModel& { return *vm; },
                                [this]() -> EnvironmentManager& { return *environments; }},
            store, host);
        controller->applyGroups({{"Mail", {"m.com"}}}, std::nullopt);
    }
    void exportMail() {
        controller->exportAppGroup(*controller->model()->appNode(controller->model()->index(0, 0)));
    }
    QStringList foldersWith(const QString& name) {
        QStringList out;
        for (const auto& draft : vm->savedRequests()) {
            if (draft.folderHost == name) {
                out << draft.url;
            }
        }
        return out;
    }
    QStringList messages() {
        QStringList out;
        for (const auto& shown : alerts.shown) {
            out << shown.message;
        }
        return out;
    }

    ProxyManager proxy{Platform::Scheduler::standard()};
    BreakpointBridge breakpoints;
    FilterManager filters;
    PinManager pins{testSettings()};
    SslMitmRulesManager interception{testSettings()};
    // Full copies are read at once, so an export ends inside the call.
    ManualScheduler reads = [] {
        ManualScheduler s;
        s.backgroundRunsAtOnce = true;
        return s;
    }();
    EntryReader reader{reads};
    TrafficEntriesStore store;
    ScriptedAlerts alerts;
    QWidget* host = nullptr;
    AllSectionOutlineController* controller = nullptr;
};

const QString name = "Captured / Mail";

TEST_F(ExportAppGroupTest, ExportsTheAppsRowsAndOpensTheApiClient) {
    make({}, {captured("mail", "m.com", "GET", "/inbox"), captured("Maps", "m.com", "GET", "/other"),
              captured("Mail", "x.com", "GET", "/elsewhere")});
    exportMail();
    EXPECT_TRUE(alerts.shown.empty());
    ASSERT_TRUE(waitUntil([&] { return !foldersWith(name).isEmpty(); }));
    EXPECT_EQ(foldersWith(name), QStringList{"{{base_url_m}}/inbox"});
    EXPECT_EQ(navigation.trafficRailSection(), TrafficRailSection::postman);
}

TEST_F(ExportAppGroupTest, NothingCapturedOrNothingReplayableIsSaid) {
    make({}, {captured("Maps", "m.com", "GET", "/other")});
    exportMail();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].message, "No requests to export");
    EXPECT_EQ(alerts.shown[0].informativeText, "This app group has no captured requests yet.");
    EXPECT_EQ(alerts.shown[0].style, SidebarAlerts::Style::warning);

    store.setEntries({captured("Mail", "m.com", "CONNECT", "")});
    exportMail();
    ASSERT_EQ(alerts.shown.size(), 2u);
    EXPECT_EQ(alerts.shown[1].message, "No replayable requests to export");
    EXPECT_EQ(alerts.shown[1].informativeText,
              "Captured rows were filtered out (CONNECT or malformed URLs).");
    EXPECT_EQ(navigation.trafficRailSection(), TrafficRailSection::all);
}

TEST_F(ExportAppGroupTest, AnotherCopyTakesTheFirstFreeName) {
    make({saved(name), saved("  captured / mail (COPY) ")}, {captured("Mail", "m.com", "GET", "/inbox")});
    EXPECT_TRUE(controller->collectionExists(" CAPTURED / MAIL\n"));
    EXPECT_FALSE(controller->collectionExists("   "));
    EXPECT_EQ(controller->uniqueCollectionName(name), "Captured / Mail (Copy 2)");
    alerts.answers = {1};
    exportMail();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].style, SidebarAlerts::Style::informational);
    EXPECT_EQ(alerts.shown[0].message, "Collection already exists");
    EXPECT_EQ(
        alerts.shown[0].informativeText,
        "A collection (or scoped environments) named \"Captured / Mail\" already exists. Do you want to "
        "replace it or create another copy?");
    EXPECT_EQ(alerts.shown[0].buttons, (QStringList{"Replace Existing", "Create Another Copy", "Cancel"}));
    ASSERT_TRUE(waitUntil([&] { return !foldersWith("Captured / Mail (Copy 2)").isEmpty(); }));
    EXPECT_EQ(foldersWith(name).size(), 1); // the old one stays
}

TEST_F(ExportAppGroupTest, ScopedEnvironmentsMakeANameTakenAndGoWithAReplace) {
    make({}, {captured("Mail", "m.com", "GET", "/inbox")});
    const ApiEnvironment scoped = environments->addEnvironment("Old", name);
    environments->addEnvironment("Kept", QString("Captured / Maps"));
    EXPECT_TRUE(controller->collectionExists(name));
    alerts.answers = {0};
    exportMail();
    ASSERT_TRUE(waitUntil([&] { return !foldersWith(name).isEmpty(); }));
    for (const auto& environment : environments->environments()) {
        EXPECT_NE(environment.id, scoped.id);
    }
    EXPECT_EQ(navigation.trafficRailSection(), TrafficRailSection::postman);
}

TEST_F(ExportAppGroupTest, ReplaceKeepsTheOldCollectionWhenNothingWouldReplaceIt) {
    make({saved(name)}, {captured("Mail", "m.com", "CONNECT", "")});
    alerts.answers = {0};
    exportMail();
    EXPECT_EQ(messages(), (QStringList{"Collection already exists", "No replayable requests to export"}));
    waitUntil([] { return false; }, 30);
    EXPECT_EQ(foldersWith(name), QStringList{"https://old.test/x"});
    EXPECT_EQ(navigation.trafficRailSection(), TrafficRailSection::all);
    // No trial collection is left behind.
    for (const auto& draft : vm->savedRequests()) {
        EXPECT_EQ(draft.folderHost, name);
    }
}

TEST_F(ExportAppGroupTest, ReplaceSwapsTheOldRequestsForTheNewOnes) {
    make({saved(name)}, {captured("Mail", "m.com", "GET", "/inbox")});
    alerts.answers = {0};
    exportMail();
    ASSERT_TRUE(waitUntil([&] { return foldersWith(name) == QStringList{"{{base_url_m}}/inbox"}; }));
    for (const auto& draft : vm->savedRequests()) {
        EXPECT_EQ(draft.folderHost, name);
    }
}

TEST_F(ExportAppGroupTest, CancelLeavesEverything) {
    make({saved(name)}, {captured("Mail", "m.com", "GET", "/inbox")});
    alerts.answers = {2};
    exportMail();
    waitUntil([] { return false; }, 30);
    EXPECT_EQ(foldersWith(name), QStringList{"https://old.test/x"});
    EXPECT_EQ(vm->savedRequests().size(), 1);
}

} // namespace
