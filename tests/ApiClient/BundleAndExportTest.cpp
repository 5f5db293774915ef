// The workspace bundle file, its imports and merges, and captured traffic exported into a collection.
#include "ApiClient/ImportExport/WorkspaceBundle.h"
#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"

#include "ApiClient/Execution/ImportedScriptTrust.h"
#include "FakeCore.h"
#include "FakePlatform.h"
#include "Navigation/NavigationManager.h"
#include "Platform/UserDefaults.h"
#include "TestSupport.h"
#include "WorkspaceModelFixture.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

const std::string kShapeError = "Expected a Quenloft bundle with workspace / environments / globals, an "
                                "array of saved requests, or an array "
                                "of environments (see api-client-samples in the repo).";

class BundleTest : public WorkspaceModelFixture {
protected:
    PostmanWorkspaceViewModel& make(const std::optional<QList<PostmanRequestDraft>>& stored) {
        FakeCore::instance().setReply("ostrevo_postman_workspace_load",
                                      stored ? std::optional(PostmanRequestDraft::listToJson(*stored).dump())
                                             : std::nullopt);
        return WorkspaceModelFixture::make();
    }
    void load() { WorkspaceModelFixture::load(*vm); }
    std::string importError(const QByteArray& contents) {
        const QString path = folder.filePath("in.json");
        writeFile(path, contents);
        try {
            vm->importJSONBundle(path);
        } catch (const QuenloftJSONImportError& e) {
            return e.what();
        }
        return "<imported>";
    }
    size_t coreSaves() {
        vm->persistence().drain();
        return FakeCore::instance().callCount("ostrevo_postman_workspace_save");
    }
};

TEST_F(BundleTest, EmptyExportHasTheFourKeysSortedAndIsOwnerOnly) {
    make(std::nullopt);
    const QString path = folder.filePath("out.json");
    vm->exportJSONBundle(path); // waits for the first load itself
    const QByteArray bytes = readFile(path);
    const json value = json::parse(bytes.toStdString());
    EXPECT_EQ(value, (json{{"environments", json::array()},
                           {"format", "quenloft.apiClientBundle.v1"},
                           {"globals", json::array()},
                           {"workspace", json::array()}}));
    const qsizetype e = bytes.indexOf("\"environments\""), f = bytes.indexOf("\"format\""),
                    g = bytes.indexOf("\"globals\""), w = bytes.indexOf("\"workspace\"");
    EXPECT_TRUE(e < f && f < g && g < w);
    EXPECT_TRUE(bytes.contains('\n')); // pretty-printed
    const auto p = QFileInfo(path).permissions();
    EXPECT_FALSE(p & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
}

TEST_F(BundleTest, ExportWritesEveryObjectWithSortedKeys) {
    make(QList<PostmanRequestDraft>{savedDraft("a", "api")});
    load();
    ApiEnvironment env = environments->addEnvironment("Prod", QString("api"));
    env.variables = {EnvVariable::make("k", "v")};
    environments->updateEnvironment(env);
    const QString path = folder.filePath("out.json");
    vm->exportJSONBundle(path);
    const QString text = QString::fromUtf8(readFile(path));
    QStringList keys;
    QRegularExpression key(QStringLiteral("\"(\\w+)\":"));
    for (auto it = key.globalMatch(text); it.hasNext();)
        keys << it.next().captured(1);
    // Depth-first order of a sorted document.
    EXPECT_EQ(keys.mid(0, 3), (QStringList{"environments", "collectionScopeKey", "id"}));
    EXPECT_TRUE(
        keys.join(",").contains("authConfig,authType,body,bodyType,folderHost,headers,id,method,name"));
    const json value = json::parse(text.toStdString());
    EXPECT_EQ(value["workspace"][0]["updatedAt"], 10);

    try {
        vm->exportJSONBundle(folder.filePath("missing-dir/out.json"));
        FAIL() << "no error";
    } catch (const QuenloftJSONExportError& error) {
        EXPECT_EQ(error.kind(), QuenloftJSONExportError::Kind::writeFailed);
        EXPECT_TRUE(QString(error.what()).startsWith("Failed to write export file: "));
    }
}

TEST_F(BundleTest, ShapesThatAreNotABundleAreRefusedWithTheExactText) {
    make(QList<PostmanRequestDraft>{savedDraft("a", "api")});
    load();
    const size_t before = coreSaves();
    for (const QByteArray contents :
         {QByteArray("{}"), QByteArray("[]"), QByteArray(R"({"workspace":[],"environments":[]})"),
          QByteArray("not json"), QByteArray(R"([{"id":"x"}])")})
        EXPECT_EQ(importError(contents), kShapeError) << contents.toStdString();
    EXPECT_EQ(coreSaves(), before);
    EXPECT_TRUE(environments->environments().isEmpty());
    EXPECT_THROW(vm->importJSONBundle(folder.filePath("nope.json")), BundleReadError);
}

TEST_F(BundleTest, BadRecordsAnywhereRefuseTheWholeFileAndChangeNothing) {
    make(QList<PostmanRequestDraft>{savedDraft("a", "api")});
    load();
    const json good = json::parse(QuenloftApiClientImportEnvelope{
        std::nullopt, QList<PostmanRequestDraft>{savedDraft("new", "shop")},
        QList<ApiEnvironment>{
            ApiEnvironment{QUuid::createUuid(), "E", {EnvVariable::make("k", "v")}, std::nullopt}},
        QList<EnvVariable>{EnvVariable::make("g", "1")}}
                                      .encode()
                                      .toStdString());
    const struct {
        const char* what;
        std::function<void(json&)> change;
    } cases[] = {
        {"body type outside the list", [](json& j) { j["workspace"][0]["bodyType"] = "XML"; }},
        {"auth type outside the list", [](json& j) { j["workspace"][0]["authType"] = "Digest"; }},
        {"id that is not a UUID", [](json& j) { j["environments"][0]["id"] = "{not-a-uuid}"; }},
        {"variable without isSecret",
         [](json& j) { j["environments"][0]["variables"][0].erase("isSecret"); }},
        {"global flag as text", [](json& j) { j["globals"][0]["isEnabled"] = "true"; }},
        {"updatedAt as text", [](json& j) { j["workspace"][0]["updatedAt"] = "10"; }},
        {"row without key",
         [](json& j) {
             j["workspace"][0]["headers"] = json::array({{{"id", "x"}}});
         }},
        {"authConfig value not text",
         [](json& j) {
             j["workspace"][0]["authConfig"] = {{"token", 5}};
         }},
        {"workspace as an object", [](json& j) { j["workspace"] = json::object(); }},
    };
    const size_t before = coreSaves();
    for (const auto& c : cases) {
        json doc = good;
        c.change(doc);
        EXPECT_EQ(importError(QByteArray::fromStdString(doc.dump())), kShapeError) << c.what;
    }
    // Not JSON at all, bytes that are not UTF-8, nesting far deeper than any bundle, a number out of range.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    for (const QByteArray& contents : {QByteArray("\xff\xfe{}"), deep, QByteArray(R"([{"updatedAt":1e999}])"),
                                       QByteArray(R"({"workspace":)")})
        EXPECT_EQ(importError(contents), kShapeError);
    EXPECT_EQ(coreSaves(), before);
    ASSERT_EQ(vm->savedRequests().size(), 1);
    EXPECT_EQ(vm->savedRequests()[0].name, "a");
    EXPECT_TRUE(environments->environments().isEmpty());
    EXPECT_TRUE(environments->globals().isEmpty());
    // A folder is not a file to read.
    EXPECT_THROW(vm->importJSONBundle(folder.path()), BundleReadError);
}

TEST_F(BundleTest, ExportedBundleImportsBackUnchanged) {
    PostmanRequestDraft full = savedDraft("full", "Shop");
    full.query = {KVRow::make("q", "1", false), KVRow::make("", "")};
    full.headers = {KVRow::make("Accept", "text/plain")};
    full.body = "a=1&b=\"2\"/\u00e9";
    full.bodyType = RequestBodyType::urlEncoded;
    full.updatedAt = 123456.25;
    full.authType = AuthType::apiKeyQuery;
    full.authConfig = {{"paramName", "k"}, {"paramValue", "v"}};
    full.preRequestScript = "console.log(1)\n";
    full.testScript = "pm.test('t', () => {})";
    make(QList<PostmanRequestDraft>{full});
    load();
    ApiEnvironment env = environments->addEnvironment("Prod", QString("shop"));
    env.variables = {EnvVariable::make("secret", "s", true, true), EnvVariable::make("off", "o", false)};
    environments->updateEnvironment(env);
    environments->setGlobals({EnvVariable::make("g", "1")});
    const QString path = folder.filePath("round.json");
    vm->exportJSONBundle(path);
    const auto savedRequests = vm->savedRequests();
    const auto savedEnvironments = environments->environments();
    const auto savedGlobals = environments->globals();

    vm->persistence().drain();
    vm.reset();
    environments = std::make_unique<EnvironmentManager>(folder.filePath("other"), testSettings());
    make(QList<PostmanRequestDraft>{savedDraft("other", "elsewhere", "https://elsewhere.test")});
    load();
    vm->importJSONBundle(path);
    ASSERT_EQ(vm->savedRequests().size(), 2);
    EXPECT_EQ(vm->savedRequests()[1], savedRequests[0]);
    EXPECT_EQ(environments->environments(), savedEnvironments);
    // Imported globals get fresh ids; everything else comes back.
    ASSERT_EQ(environments->globals().size(), 1);
    EnvVariable global = environments->globals()[0];
    global.id = savedGlobals[0].id;
    EXPECT_EQ(global, savedGlobals[0]);
}

TEST_F(BundleTest, EnvelopeImportMergesAndFillsScopes) {
    make(QList<PostmanRequestDraft>{savedDraft("stored", "api")});
    load();
    ApiEnvironment blank, shop;
    blank.name = "Blank";
    blank.collectionScopeKey = "  ";
    shop.name = "Shop Env";
    shop.collectionScopeKey = "Shop";
    const QuenloftApiClientImportEnvelope envelope{
        std::nullopt,
        QList<PostmanRequestDraft>{savedDraft("p1", " Payments "),
                                   savedDraft("p2", "payments", "https://b.test")},
        QList<ApiEnvironment>{blank, shop}, std::nullopt};
    EXPECT_EQ(importError(envelope.encode()), "<imported>");
    ASSERT_TRUE(waitUntil([&] { return vm->savedRequests().size() == 3; }));
    ASSERT_EQ(environments->environments().size(), 2);
    EXPECT_EQ(environments->environments()[0].collectionScopeKey, std::optional<QString>("payments"));
    EXPECT_EQ(environments->environments()[1].collectionScopeKey, std::optional<QString>("Shop"));
}

TEST_F(BundleTest, GlobalsOnlyBundleTouchesOnlyGlobals) {
    make(QList<PostmanRequestDraft>{savedDraft("stored", "api")});
    load();
    const size_t before = coreSaves();
    EXPECT_EQ(
        importError(
            R"({"format":"other","globals":[{"id":"6F1C2C0E-8E43-4E5B-9E0B-3C1C1E1B1A10","key":"g","value":"1","isEnabled":true,"isSecret":false}]})"),
        "<imported>");
    EXPECT_EQ(environments->globals().size(), 1);
    EXPECT_EQ(coreSaves(), before);
    EXPECT_FALSE(QFileInfo::exists(environments->saveURL()));
}

TEST_F(BundleTest, BareArraysOfRequestsAndOfEnvironments) {
    const PostmanRequestDraft stored = savedDraft("stored", "Shop");
    make(QList<PostmanRequestDraft>{stored});
    load();
    ApiEnvironment env;
    env.name = "E";
    EXPECT_EQ(importError(QByteArray::fromStdString(ApiEnvironment::listToJson({env}).dump())), "<imported>");
    EXPECT_EQ(environments->environments()[0].collectionScopeKey, std::optional<QString>("shop"));

    PostmanRequestDraft copy = stored;
    copy.id = QUuid::createUuid();
    copy.name = "renamed";
    copy.folderHost = " SHOP ";
    copy.method = "get";
    EXPECT_EQ(importError(QByteArray::fromStdString(PostmanRequestDraft::listToJson({copy}).dump())),
              "<imported>");
    ASSERT_EQ(vm->savedRequests().size(), 1);
    EXPECT_EQ(vm->savedRequests()[0].id, copy.id);
    EXPECT_EQ(vm->savedRequests()[0].name, "renamed");
}

TEST_F(BundleTest, MergeReducesOnlyWhatTheImportBrought) {
    // Two stored requests that differ only in name share a fingerprint; an unrelated import keeps both.
    const PostmanRequestDraft a = savedDraft("one", "api"), b = savedDraft("two", "api");
    make(QList<PostmanRequestDraft>{a, b});
    load();
    PostmanRequestDraft other = savedDraft("other", "api", "https://other.test");
    PostmanRequestDraft otherAgain = other;
    otherAgain.id = QUuid::createUuid();
    otherAgain.name = "again";
    vm->mergeImportedDrafts({other, otherAgain});
    ASSERT_EQ(vm->savedRequests().size(), 3);
    EXPECT_EQ(vm->savedRequests()[0].id, a.id);
    EXPECT_EQ(vm->savedRequests()[1].id, b.id);
    EXPECT_EQ(vm->savedRequests()[2].id, otherAgain.id); // the import's own repeat replaced its first
    PostmanRequestDraft byId = a;
    byId.url = "https://changed.test";
    vm->mergeImportedDrafts({byId});
    EXPECT_EQ(vm->savedRequests()[0].url, "https://changed.test");
    const size_t before = coreSaves();
    vm->mergeImportedDrafts({});
    EXPECT_EQ(coreSaves(), before);
}

TEST_F(BundleTest, ImportBeforeTheFirstLoadWaitsForIt) {
    const PostmanRequestDraft stored = savedDraft("stored", "api");
    make(QList<PostmanRequestDraft>{stored});
    const QString path = folder.filePath("in.json");
    writeFile(path,
              QByteArray::fromStdString(
                  PostmanRequestDraft::listToJson({savedDraft("new", "api", "https://n.test")}).dump()));
    vm->importJSONBundle(path);
    ASSERT_TRUE(waitUntil([&] { return vm->savedRequests().size() == 2; }));
    vm->persistence().drain();
    const auto saves = FakeCore::instance().callsTo("ostrevo_postman_workspace_save");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(json::parse(*saves[0].args[0]).size(), 2u);
}

// ---- captured traffic into a collection ----

TrafficEntry entry(const QString& method, const QString& url, const QByteArray& body = {},
                   const HeaderMap& headers = {}) {
    TrafficEntry e;
    e.id = QUuid::createUuid().toString();
    e.request.method = method;
    e.request.url = url;
    e.request.headers = headers;
    e.request.body = body;
    return e;
}

class AppGroupExportTest : public BundleTest {};

TEST_F(AppGroupExportTest, EmptyAndConnectOnlyGroupsChangeNothing) {
    make(QList<PostmanRequestDraft>{});
    StdoutCapture out;
    EXPECT_EQ(vm->exportAppGroup({}, "Captured / App"), PostmanWorkspaceViewModel::AppGroupExportSummary{});
    const auto summary = vm->exportAppGroup(
        {entry("CONNECT", "https://a.test:443"), entry("connect", "b.test:443")}, "Captured / App");
    EXPECT_EQ(summary.total, 2);
    EXPECT_EQ(summary.connectSkipped, 2);
    EXPECT_EQ(summary.exported, 0);
    EXPECT_EQ(out.text().trimmed(),
              "[Quenloft][API Client] App-group export skipped: no replayable rows after "
              "filtering. total=2 connectSkipped=2 malformedSkipped=0");
    EXPECT_TRUE(environments->environments().isEmpty());
    EXPECT_FALSE(vm->didLoad());
}

TEST_F(AppGroupExportTest, RequestsEnvironmentsAndLogLines) {
    make(QList<PostmanRequestDraft>{savedDraft("kept", "other")});
    load();
    TrafficEntry noUrl = entry("GET", "");
    noUrl.scheme = "https";
    noUrl.host = "api.shop.com";
    noUrl.request.path = "orders";
    TrafficEntry malformed = entry("GET", "");
    const QList<TrafficEntry> entries{
        entry("GET", "https://api.staging.shop.com/v1/users?page=2", {},
              {{"Host", "x"}, {"Content-Length", "0"}, {"Accept", "a"}}),
        entry("GET", "https://api.shop.com/v1/users?page=2"),
        entry("GET", "https://api.shop.com/v1/users?page=2"),
        entry("post", "https://shop.com/", "{\"b\":1,  \"a\":2}", {{"content-type", "application/json"}}),
        entry("PUT", "https://shop.com/upload", QByteArray("\xff\xd8\xff", 3)),
        entry("CONNECT", "https://shop.com:443"),
        malformed,
        noUrl,
        entry("GET", "http://localhost:8080/health"),
        entry("GET", "https://qa.staging.shop.com/v1/ping")};
    StdoutCapture out;
    const auto summary = vm->exportAppGroup(entries, "Captured / Shop");
    const QString log = out.text();
    EXPECT_EQ(summary.total, 10);
    EXPECT_EQ(summary.connectSkipped, 1);
    EXPECT_EQ(summary.malformedSkipped, 1);
    EXPECT_EQ(summary.duplicateSkipped, 1);
    EXPECT_EQ(summary.exported, 7);
    EXPECT_EQ(summary.envCreated, 4);
    EXPECT_EQ(summary.envUpdated, 0);
    EXPECT_TRUE(log.contains("[Quenloft][API Client] env-inference ambiguity host=qa.staging.shop.com "
                             "matched=qa,staging resolved=qa"));
    EXPECT_TRUE(log.contains("[Quenloft][API Client] env profile=production origins=https://api.shop.com, "
                             "https://shop.com"));
    EXPECT_TRUE(log.contains(
        "[Quenloft][API Client] app-group export total=10 exported=7 connectSkipped=1 "
        "malformedSkipped=1 duplicateSkipped=1 envCreated=4 envUpdated=0 binaryBodiesDropped=1"));

    ASSERT_TRUE(waitUntil([&] { return vm->savedRequests().size() == 8; }));
    QMap<QString, PostmanRequestDraft> byName;
    for (const auto& d : vm->savedRequests())
        byName.insert(d.method + " " + d.name, d);
    const PostmanRequestDraft staging = byName.value("GET /v1/users");
    EXPECT_EQ(staging.folderHost, "Captured / Shop");
    // api.shop.com and shop.com share the slug "shop" in one profile: each keeps its own variable.
    const PostmanRequestDraft root = byName.value("POST POST");
    EXPECT_EQ(root.url, "{{base_url_shop_2}}/");
    EXPECT_EQ(root.body, "{\"b\":1,  \"a\":2}");
    EXPECT_EQ(root.bodyType, RequestBodyType::json);
    EXPECT_EQ(byName.value("GET /orders").url, "{{base_url_shop}}/orders");
    EXPECT_EQ(byName.value("PUT /upload").body, "");
    EXPECT_EQ(byName.value("GET /health").url, "{{base_url_http_localhost_8080}}/health");
    int users = 0;
    for (const auto& d : vm->savedRequests()) {
        if (d.name != "/v1/users")
            continue;
        ++users;
        EXPECT_EQ(d.url, "{{base_url_shop}}/v1/users?page=2");
        EXPECT_EQ(rowPairs(d.query), (QList<KVPair>{{"page", "2"}}));
    }
    EXPECT_EQ(users, 2);
    for (const auto& d : vm->savedRequests()) {
        for (const auto& h : d.headers)
            EXPECT_NE(h.key.toLower(), "host");
    }
    EXPECT_EQ(vm->selectedSavedRequestID().has_value(), true);

    QStringList names;
    for (const auto& e : environments->environments())
        names << e.name;
    EXPECT_EQ(names, (QStringList{"Staging Env", "QA Env", "Development Env", "Production Env"}));
    ASSERT_TRUE(environments->activeEnvironment().has_value());
    EXPECT_EQ(environments->activeEnvironment()->name, "Staging Env");
    const ApiEnvironment production = environments->environments()[3];
    EXPECT_EQ(production.collectionScopeKey, std::optional<QString>("captured / shop"));
    const QMap<QString, QString> vars = production.enabledVariableValues();
    EXPECT_EQ(vars.value("base_url"), "https://api.shop.com");
    EXPECT_EQ(vars.value("base_url_shop"), "https://api.shop.com");
    EXPECT_EQ(vars.value("base_url_shop_2"), "https://shop.com");
    EXPECT_EQ(vars.value("base_url_http_localhost_8080"), "http://localhost:8080");
    EXPECT_EQ(environments->environments()[0].enabledVariableValues().value("base_url_shop"),
              "https://api.staging.shop.com");
}

TEST_F(AppGroupExportTest, ExportingAgainUpdatesInsteadOfDuplicating) {
    make(QList<PostmanRequestDraft>{});
    load();
    ApiEnvironment userProd = environments->addEnvironment("Production", QString("Captured / Shop"));
    userProd.variables = {EnvVariable::make("token", "t"),
                          EnvVariable::make("base_url_old", "https://old.test")};
    environments->updateEnvironment(userProd);
    const ApiEnvironment elsewhere = environments->addEnvironment("Production", QString("other"));
    const QList<TrafficEntry> entries{entry("GET", "https://api.shop.com/a"),
                                      entry("GET", "https://api.shop.com/b")};
    const auto first = vm->exportAppGroup(entries, "Captured / Shop");
    EXPECT_EQ(first.envUpdated, 1);
    EXPECT_EQ(first.envCreated, 0);
    ASSERT_TRUE(waitUntil([&] { return vm->savedRequests().size() == 7; })); // 5 samples + 2
    const auto second = vm->exportAppGroup(entries, "Captured / Shop");
    EXPECT_EQ(second.envUpdated, 1);
    waitUntil([] { return false; }, 20);
    EXPECT_EQ(vm->savedRequests().size(), 7);
    EXPECT_EQ(environments->environments().size(), 2);
    const ApiEnvironment updated = environments->environments()[0];
    EXPECT_EQ(updated.name, "Production");
    QStringList keys;
    for (const auto& v : updated.variables)
        keys << v.key;
    EXPECT_EQ(keys, (QStringList{"token", "base_url", "base_url_shop"}));
    EXPECT_EQ(environments->environments()[1], elsewhere);
    EXPECT_EQ(environments->activeEnvironment()->id, userProd.id);
}

} // namespace
