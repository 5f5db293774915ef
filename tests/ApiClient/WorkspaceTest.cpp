// The workspace: tabs and their stored session, saved requests through the core (FakeCore), imports.
#include "ApiClient/ImportExport/CurlImportParser.h"
#include "ApiClient/Model/ApiClientJson.h"
#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"

#include "ApiClient/Execution/ImportedScriptTrust.h"
#include "FakeCore.h"
#include "FakePlatform.h"
#include "Navigation/NavigationManager.h"
#include "Platform/UserDefaults.h"
#include "TestSupport.h"
#include "WorkspaceModelFixture.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

const QString kSessionKey = QStringLiteral("postman.workspace.tabSession.v1");

class WorkspaceTest : public WorkspaceModelFixture {
protected:
    void TearDown() override {
        if (vm)
            vm->flushTabSessionWrites();
        WorkspaceModelFixture::TearDown();
        EXPECT_EQ(FakeCore::instance().outstandingAllocations(), 0u);
    }

    // Every core save so far, each as the parsed list it carried.
    std::vector<json> saves() {
        vm->persistence().drain();
        std::vector<json> out;
        for (const auto& call : FakeCore::instance().callsTo("ostrevo_postman_workspace_save"))
            out.push_back(json::parse(*call.args[0]));
        return out;
    }
    std::optional<TabSessionSnapshot> storedSession() {
        vm->flushTabSessionWrites();
        const QByteArray data = Platform::UserDefaults::standard().data(kSessionKey);
        if (data.isEmpty())
            return std::nullopt;
        return TabSessionSnapshot::decode(data);
    }
    void clearStored() {
        vm->flushTabSessionWrites();
        Platform::UserDefaults::standard().remove(kSessionKey);
    }
    static void storeSession(const json& session) {
        Platform::UserDefaults::standard().setValue(kSessionKey, QByteArray::fromStdString(session.dump()));
    }
};

// ---- tab session ----

TEST_F(WorkspaceTest, FirstStartHasOneSelectedTabStoredAtTheFirstPassOnly) {
    auto& w = make();
    ASSERT_EQ(w.tabs().size(), 1);
    EXPECT_EQ(w.selectedTab(), w.tabs().first());
    EXPECT_FALSE(storedSession().has_value());
    scheduler.advance(900);
    const auto stored = storedSession();
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->tabs.size(), 1);
    EXPECT_EQ(stored->tabs[0].id, w.tabs().first()->id());
    EXPECT_EQ(stored->selectedTabID, std::optional<QUuid>(w.tabs().first()->id()));

    // Nothing edited: later passes write nothing.
    clearStored();
    scheduler.advance(2700);
    EXPECT_FALSE(storedSession().has_value());
}

TEST_F(WorkspaceTest, ABurstOfEditsIsWrittenOnceAtTheNextPass) {
    auto& w = make();
    scheduler.advance(900);
    clearStored();
    for (const char* url : {"https://a.test/1", "https://a.test/2", "https://a.test/3"})
        w.selectedTab()->setUrl(url);
    EXPECT_FALSE(storedSession().has_value());
    scheduler.advance(899);
    EXPECT_FALSE(storedSession().has_value());
    scheduler.advance(1);
    ASSERT_TRUE(storedSession().has_value());
    EXPECT_EQ(storedSession()->tabs[0].url, "https://a.test/3");
    clearStored();
    // Selecting another tab alone is not a change.
    w.setSelectedTabID(QUuid::createUuid());
    scheduler.advance(900);
    EXPECT_FALSE(storedSession().has_value());
}

// An idle app must not wake for a workspace nobody edits: once saved, no timer waits until the next edit,
// which is then written a pass later, whenever it comes.
TEST_F(WorkspaceTest, AnUneditedWorkspaceWaitsOnNoTimerAndAnEditIsWrittenAPassLater) {
    auto& w = make();
    scheduler.advance(900);
    ASSERT_TRUE(storedSession().has_value());
    EXPECT_EQ(scheduler.livePending(), 0u);
    const struct {
        qint64 idleMs;
        const char* url;
    } cases[] = {{0, "https://a.test/at-once"}, {450, "https://a.test/mid-pass"}, {10000, "https://a.test/later"}};
    for (const auto& c : cases) {
        scheduler.advance(c.idleMs);
        clearStored();
        w.selectedTab()->setUrl(c.url);
        w.selectedTab()->setMethod("POST");
        EXPECT_EQ(scheduler.livePending(), 1u) << c.url;
        scheduler.advance(899);
        EXPECT_FALSE(storedSession().has_value()) << c.url;
        scheduler.advance(1);
        ASSERT_TRUE(storedSession().has_value()) << c.url;
        EXPECT_EQ(storedSession()->tabs[0].url, c.url);
        EXPECT_EQ(storedSession()->tabs[0].method, "POST");
        EXPECT_EQ(scheduler.livePending(), 0u) << c.url;
        w.selectedTab()->setMethod("GET");
        scheduler.advance(900);
    }
}

TEST_F(WorkspaceTest, UnreadableOrEmptySessionGivesOneNewTab) {
    const json badAuth = {{"tabs",
                           {{{"id", "6F1C2C0E-8E43-4E5B-9E0B-3C1C1E1B1A10"},
                             {"title", "t"},
                             {"method", "GET"},
                             {"url", "u"},
                             {"query", json::array()},
                             {"headers", json::array()},
                             {"body", ""},
                             {"bodyType", "JSON"},
                             {"selectedReqTab", 0},
                             {"selectedRespTab", 0},
                             {"authType", "Digest"}}}}};
    for (const json& session : {json{{"tabs", json::array()}}, json("not a session"), badAuth}) {
        vm.reset();
        storeSession(session);
        auto& w = make();
        ASSERT_EQ(w.tabs().size(), 1) << session.dump();
        EXPECT_EQ(w.tabs().first()->url(), "") << session.dump();
        EXPECT_NE(w.tabs().first()->id().toString(), "{6f1c2c0e-8e43-4e5b-9e0b-3c1c1e1b1a10}");
        scheduler.advance(900);
        EXPECT_EQ(storedSession()->tabs.size(), 1);
    }
}

TEST_F(WorkspaceTest, RestoredTabsCarryTheirFieldsButNoResponse) {
    const QUuid first = QUuid::createUuid(), second = QUuid::createUuid();
    const json row = {{"id", ApiClientJson::uuidText(QUuid::createUuid()).toStdString()},
                      {"key", "k"},
                      {"value", "v"},
                      {"isEnabled", false}};
    storeSession({{"tabs",
                   {{{"id", ApiClientJson::uuidText(first).toStdString()},
                     {"title", "A"},
                     {"method", "POST"},
                     {"url", "https://a.test/x"},
                     {"query", {row}},
                     {"headers", {row}},
                     {"body", "b"},
                     {"bodyType", "Raw"},
                     {"selectedReqTab", 2},
                     {"selectedRespTab", 1},
                     {"authType", "Bearer Token"},
                     {"authConfig", {{"token", "t"}}},
                     {"collectionScopeKey", "api"},
                     {"someFutureKey", true}},
                    {{"id", ApiClientJson::uuidText(second).toStdString()},
                     {"title", "B"},
                     {"method", "GET"},
                     {"url", ""},
                     {"query", json::array()},
                     {"headers", json::array()},
                     {"body", ""},
                     {"bodyType", "JSON"},
                     {"selectedReqTab", 0},
                     {"selectedRespTab", 0}}}},
                  {"selectedTabID", ApiClientJson::uuidText(second).toStdString()}});
    auto& w = make();
    ASSERT_EQ(w.tabs().size(), 2);
    const PostmanTabRef a = w.tabs()[0];
    EXPECT_EQ(a->id(), first);
    EXPECT_EQ(a->url(), "https://a.test/x");
    EXPECT_EQ(a->bodyType(), RequestBodyType::raw);
    EXPECT_EQ(a->selectedReqTab(), 2);
    EXPECT_EQ(a->authType(), AuthType::bearerToken);
    EXPECT_EQ(a->collectionScopeKey(), std::optional<QString>("api"));
    EXPECT_FALSE(a->query()[0].isEnabled);
    EXPECT_FALSE(a->response().has_value());
    EXPECT_FALSE(a->errorMessage().has_value());
    const PostmanTabRef b = w.tabs()[1];
    EXPECT_EQ(w.selectedTab(), b);
    EXPECT_EQ(b->authType(), AuthType::none);
    EXPECT_TRUE(b->authConfig().empty());
    EXPECT_EQ(b->collectionScopeKey(), std::nullopt);
}

TEST_F(WorkspaceTest, CloseRules) {
    auto& w = make();
    scheduler.advance(900);
    clearStored();
    w.closeTab(w.tabs().first()->id());
    EXPECT_EQ(w.tabs().size(), 1);
    EXPECT_FALSE(storedSession().has_value()); // the only tab: nothing at all

    w.newTab();
    w.newTab();
    const QUuid left = w.tabs()[0]->id(), middle = w.tabs()[1]->id(), right = w.tabs()[2]->id();
    w.setSelectedTabID(middle);
    w.closeTab(middle);
    EXPECT_EQ(w.selectedTabID(), std::optional<QUuid>(right));
    w.newTab();
    const QUuid fourth = w.tabs().last()->id();
    w.closeTab(left); // not selected: selection stays
    EXPECT_EQ(w.selectedTabID(), std::optional<QUuid>(fourth));
    clearStored();
    w.closeTab(QUuid::createUuid());
    EXPECT_EQ(w.tabs().size(), 2);
    EXPECT_TRUE(storedSession().has_value()); // still saved
}

TEST_F(WorkspaceTest, LatestSnapshotLandsLastAndTheSettingsFileIsOwnerOnly) {
    auto& w = make();
    for (int i = 0; i < 50; ++i) {
        w.selectedTab()->setUrl(QStringLiteral("https://a.test/%1").arg(i));
        w.saveTabSessionNow();
    }
    EXPECT_EQ(storedSession()->tabs[0].url, "https://a.test/49");
    const QFileInfo settings(QDir(testDataDir()).filePath("UserDefaults.ini"));
    ASSERT_TRUE(settings.exists());
    EXPECT_EQ(settings.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                        QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
}

TEST_F(WorkspaceTest, ActiveCollectionScopeKey) {
    auto& w = make();
    const PostmanRequestDraft saved = savedDraft("s", " Shop ");
    FakeCore::instance().setReply("ostrevo_postman_workspace_load",
                                  PostmanRequestDraft::listToJson({saved}).dump());
    load(w);
    w.setSelectedSavedRequestID(saved.id);
    EXPECT_EQ(w.activeCollectionScopeKey(), std::optional<QString>("shop"));
    w.selectedTab()->setCollectionScopeKey(QString("   "));
    EXPECT_EQ(w.activeCollectionScopeKey(), std::nullopt);
    w.selectedTab()->setCollectionScopeKey(QString(" API "));
    EXPECT_EQ(w.activeCollectionScopeKey(), std::optional<QString>("api"));
}

// ---- saved requests ----

TEST_F(WorkspaceTest, SamplesAreSeededForAnEmptyStoreOnly) {
    auto& w = make();
    load(w);
    ASSERT_EQ(w.savedRequests().size(), 5);
    EXPECT_EQ(w.savedRequests()[0].name, "Best Stories");
    EXPECT_EQ(w.savedRequests()[4].folderHost, "Sample Collections / Hello World");
    EXPECT_EQ(rowPairs(w.savedRequests()[3].query), (QList<KVPair>{{"print", "pretty"}}));
    EXPECT_EQ(w.savedRequests()[0].updatedAt - w.savedRequests()[4].updatedAt, 240);
    const auto written = saves();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], PostmanRequestDraft::listToJson(w.savedRequests()));
    scheduler.advance(180);
    EXPECT_TRUE(
        waitUntil([] { return FakeCore::instance().callCount("ostrevo_postman_group_drafts") == 1; }));
}

TEST_F(WorkspaceTest, AFailedOrUnreadableLoadSeedsNothingAndWritesNothingOverTheStore) {
    for (const std::optional<std::string>& reply :
         {std::optional<std::string>(), std::optional<std::string>(R"([{"id":"x"}])")}) {
        FakeCore::instance().reset();
        vm.reset();
        FakeCore::instance().setReply("ostrevo_postman_workspace_load", reply);
        auto& w = make();
        load(w);
        EXPECT_TRUE(w.savedRequests().isEmpty());
        EXPECT_TRUE(saves().empty());
        if (reply) {
            // The core can read what we cannot: a later save would replace it, so nothing is written.
            w.selectedTab()->setUrl("https://a.test/x");
            w.saveCurrentTab();
            EXPECT_TRUE(saves().empty());
        } else {
            // The core set its unreadable store aside: new work is stored again.
            w.selectedTab()->setUrl("https://a.test/x");
            w.saveCurrentTab();
            ASSERT_EQ(saves().size(), 1u);
            EXPECT_EQ(saves()[0].size(), 1u);
        }
    }
}

TEST_F(WorkspaceTest, ChangesMadeBeforeTheFirstLoadWaitForItAndKeepTheStoredList) {
    const PostmanRequestDraft stored = savedDraft("Stored", "api");
    FakeCore::instance().setReply("ostrevo_postman_workspace_load",
                                  PostmanRequestDraft::listToJson({stored}).dump());
    auto& w = make();
    const PostmanTabRef repeat = PostmanTabState::create();
    repeat->setUrl("https://shop.test/cart");
    w.saveTabAs(repeat, "Cart", "Shop");
    EXPECT_TRUE(w.didLoad());
    ASSERT_TRUE(waitUntil([&] { return w.savedRequests().size() == 2; }));
    EXPECT_EQ(w.savedRequests()[0].name, "Cart");
    EXPECT_EQ(w.savedRequests()[1].id, stored.id);
    const auto written = saves();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].size(), 2u);
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_postman_workspace_load"), 1u);
}

TEST_F(WorkspaceTest, EachTabSavesToItsOwnRequest) {
    auto& w = make();
    load(w);
    const QUuid firstSample = w.savedRequests()[0].id;
    w.openSavedRequest(w.savedRequests()[0]);
    const PostmanTabRef opened = w.selectedTab();
    EXPECT_EQ(w.selectedSavedRequestID(), std::optional<QUuid>(firstSample));

    w.newTab();
    w.selectedTab()->setUrl("{{base_url}}/users");
    w.saveCurrentTab(); // the sidebar still selects the sample, but this tab has no request yet
    ASSERT_EQ(w.savedRequests().size(), 6);
    const PostmanRequestDraft made = w.savedRequests()[0];
    EXPECT_EQ(made.name, "{{base_url}}/users");
    EXPECT_EQ(made.folderHost, "Unsorted");
    EXPECT_EQ(w.savedRequests()[1].id, firstSample);
    EXPECT_EQ(w.selectedTab()->savedRequestID(), std::optional<QUuid>(made.id));

    w.selectedTab()->setUrl("https://API.Shop.test:8443/v1/items?x=1");
    w.saveCurrentTab(); // replaces its own request in place
    ASSERT_EQ(w.savedRequests().size(), 6);
    EXPECT_EQ(w.savedRequests()[0].id, made.id);
    EXPECT_EQ(w.savedRequests()[0].name, "/v1/items");
    EXPECT_EQ(w.savedRequests()[0].folderHost, "API.Shop.test");

    w.setSelectedTabID(opened->id());
    opened->setMethod("POST");
    w.saveCurrentTab();
    EXPECT_EQ(w.savedRequests()[1].id, firstSample);
    EXPECT_EQ(w.savedRequests()[1].method, "POST");
    EXPECT_EQ(saves().back(), PostmanRequestDraft::listToJson(w.savedRequests()));
}

TEST_F(WorkspaceTest, SaveAsNamesFilesAndScopesTheTab) {
    auto& w = make();
    load(w);
    w.selectedTab()->setUrl("https://a.test/orders");
    w.saveCurrentTabAs("", "  Payments ");
    EXPECT_EQ(w.savedRequests()[0].name, "/orders");
    EXPECT_EQ(w.savedRequests()[0].folderHost, "  Payments ");
    EXPECT_EQ(w.selectedTab()->collectionScopeKey(), std::optional<QString>("payments"));
    w.saveCurrentTabAs("Orders", "");
    EXPECT_EQ(w.savedRequests()[0].name, "Orders");
    EXPECT_EQ(w.savedRequests()[0].folderHost, "a.test");
    EXPECT_EQ(w.savedRequests().size(), 6);
}

TEST_F(WorkspaceTest, DeletingRequestsAndCollections) {
    auto& w = make();
    load(w);
    const QUuid keep = w.savedRequests()[4].id;
    w.openSavedRequest(w.savedRequests()[0]);
    const QString openUrl = w.selectedTab()->url();
    w.deleteSavedRequest(w.savedRequests()[1].id);
    EXPECT_TRUE(w.selectedSavedRequestID().has_value());
    w.deleteSavedRequest(*w.selectedSavedRequestID());
    EXPECT_FALSE(w.selectedSavedRequestID().has_value());
    EXPECT_EQ(w.selectedTab()->url(), openUrl);

    w.deleteCollection("  sample collections / HACKER news \n");
    ASSERT_EQ(w.savedRequests().size(), 1);
    EXPECT_EQ(w.savedRequests()[0].id, keep);
    w.deleteCollection("sample collections");
    EXPECT_EQ(w.savedRequests().size(), 1);
    EXPECT_EQ(saves().back(), PostmanRequestDraft::listToJson(w.savedRequests()));
}

TEST_F(WorkspaceTest, RegroupIsDebouncedSkipsCaseOnlyChangesAndDropsLateAnswers) {
    FakeCore::instance().setHandler("ostrevo_postman_group_drafts", [](const FakeCore::Args& args) {
        return json::array({{{"host", *args[1]}, {"items", json::array()}}}).dump();
    });
    auto& w = make();
    load(w);
    scheduler.advance(180);
    ASSERT_TRUE(waitUntil([&] { return w.groupedRequests().size() == 1; }));
    const size_t before = FakeCore::instance().callCount("ostrevo_postman_group_drafts");
    for (const char* text : {"s", "st", "sto"}) {
        w.setCollectionSearchText(text);
        w.scheduleRegroup();
        scheduler.advance(100);
    }
    scheduler.advance(79);
    vm->persistence().drain();
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_postman_group_drafts"), before);
    scheduler.advance(1);
    ASSERT_TRUE(waitUntil([&] { return w.groupedRequests().first().host == "sto"; }));
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_postman_group_drafts"), before + 1);

    w.setCollectionSearchText("STO");
    w.scheduleRegroup();
    scheduler.advance(500);
    vm->persistence().drain();
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_postman_group_drafts"), before + 1);

    w.setCollectionSearchText("late");
    w.scheduleRegroup();
    scheduler.advance(180);
    vm->persistence().drain(); // the answer for "late" waits on the main queue
    w.setCollectionSearchText("fresh");
    w.scheduleRegroup();
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(w.groupedRequests().first().host, "sto");
    scheduler.advance(180);
    ASSERT_TRUE(waitUntil([&] { return w.groupedRequests().first().host == "fresh"; }));

    FakeCore::instance().setReply("ostrevo_postman_group_drafts", std::nullopt);
    FakeCore::instance().setHandler("ostrevo_postman_group_drafts", {});
    w.setCollectionSearchText("gone");
    w.scheduleRegroup();
    scheduler.advance(180);
    ASSERT_TRUE(waitUntil([&] { return w.groupedRequests().isEmpty(); }));
    EXPECT_EQ(w.savedRequests().size(), 5);
}

TEST_F(WorkspaceTest, TokenRewritingTouchesOnlyRowsHoldingTheCapturedToken) {
    PostmanRequestDraft shop = savedDraft("s", " Shop ");
    shop.headers = {KVRow::make("Authorization", "Bearer tok123"),
                    KVRow::make("X-User-Token", "tok123"),
                    KVRow::make("x-auth-token", "tok123"),
                    KVRow::make("authorization", "Basic YWRhOg=="),
                    KVRow::make("token", "other"),
                    KVRow::make("auth-token", "{{session_token}}"),
                    KVRow::make("x-access-token", "tok123", false),
                    KVRow::make("X-Api-Key", "tok123"),
                    KVRow::make("token", "")};
    PostmanRequestDraft other = savedDraft("o", "other");
    other.headers = {KVRow::make("token", "tok123")};
    FakeCore::instance().setReply("ostrevo_postman_workspace_load",
                                  PostmanRequestDraft::listToJson({shop, other}).dump());
    auto& w = make();
    load(w);
    const double updatedAt = w.savedRequests()[0].updatedAt;
    w.normalizeTokenHeaders("shop", "session_token", "tok123");
    EXPECT_EQ(rowPairs(w.savedRequests()[0].headers),
              (QList<KVPair>{{"Authorization", "Bearer {{session_token}}"},
                             {"X-User-Token", "{{x_user_token}}"},
                             {"x-auth-token", "{{session_token}}"},
                             {"authorization", "Basic YWRhOg=="},
                             {"token", "other"},
                             {"auth-token", "{{session_token}}"},
                             {"x-access-token", "tok123"},
                             {"X-Api-Key", "tok123"},
                             {"token", ""}}));
    EXPECT_EQ(w.savedRequests()[0].headers[0].id, shop.headers[0].id);
    EXPECT_EQ(w.savedRequests()[0].updatedAt, updatedAt);
    EXPECT_EQ(rowPairs(w.savedRequests()[1].headers), (QList<KVPair>{{"token", "tok123"}}));
    EXPECT_EQ(saves().size(), 1u);
    w.normalizeTokenHeaders("shop", "session_token", "tok123");
    EXPECT_EQ(saves().size(), 1u); // nothing left to change: nothing stored
}

TEST_F(WorkspaceTest, CurlImportOpensANewTabOnlyOnSuccess) {
    auto& w = make();
    load(w);
    w.openSavedRequest(w.savedRequests()[0]);
    EXPECT_THROW(w.importCurl("curl nothing-here", true), CurlImportError);
    EXPECT_EQ(w.tabs().size(), 1);
    w.importCurl("curl https://a.test/x -d a=1", true);
    ASSERT_EQ(w.tabs().size(), 2);
    EXPECT_EQ(w.selectedTab()->method(), "POST");
    EXPECT_FALSE(w.selectedSavedRequestID().has_value());
    EXPECT_EQ(storedSession()->tabs.size(), 2);
}

TEST_F(WorkspaceTest, OpenCapturedRequestStartsTheLoadAndShowsTheApiClient) {
    auto& w = make();
    HttpRequest r;
    r.method = "get";
    r.url = "https://a.test/p?q=1#f";
    w.openCapturedRequest(r, "a.test", "https");
    EXPECT_TRUE(w.didLoad());
    ASSERT_EQ(w.tabs().size(), 2);
    EXPECT_EQ(w.selectedTab()->url(), "https://a.test/p");
    EXPECT_EQ(navigation.trafficRailSection(), TrafficRailSection::postman);
    EXPECT_EQ(storedSession()->tabs[1].url, "https://a.test/p");
    ASSERT_TRUE(waitUntil([&] { return w.isLoaded(); }));
}

} // namespace
