// Saved requests to a collection document: folders, rows, token placeholders, URL parts, variables, the
// exact file text, and the strict reader of that text.
#include "ApiClient/ImportExport/PostmanCollectionBuilder.h"
#include "ApiClient/ImportExport/PostmanEnvironmentV21.h"
#include "ApiClient/ImportExport/PostmanExportPackage.h"
#include "ApiClient/Model/ApiClientJson.h"
#include "ApiClient/Model/EnvironmentManager.h"

#include "ApiClientTestSupport.h"
#include "FakePlatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace PostmanCollectionBuilder;
using nlohmann::json;

// The golden folder beside this file; __FILE__ may be relative to the build folder.
QString goldenPath(const QString& name) {
    const QString self = QString::fromUtf8(__FILE__);
    const QString relative = QFileInfo(self).path() + QStringLiteral("/golden/") + name;
    if (QFileInfo(self).isAbsolute())
        return QDir::cleanPath(relative);
    QDir dir(QCoreApplication::applicationDirPath());
    do {
        const QString candidate = QDir::cleanPath(dir.filePath(relative));
        if (QFileInfo::exists(candidate))
            return candidate;
    } while (dir.cdUp());
    return relative;
}

QByteArray golden(const QString& name) {
    QFile file(goldenPath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// OSTREVO_WRITE_GOLDEN=1 rewrites a golden file from the current output (for reviewing a deliberate change).
void expectGolden(const QString& name, const QByteArray& text) {
    if (qEnvironmentVariableIsSet("OSTREVO_WRITE_GOLDEN")) {
        QFile file(goldenPath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    EXPECT_EQ(text.toStdString(), golden(name).toStdString()) << name.toStdString();
}

PostmanRequestDraft draft(const QString& folder, const QString& name, double updatedAt,
                          const QString& method = "GET", const QString& url = "https://api.shop.test/items") {
    PostmanRequestDraft d;
    d.name = name;
    d.method = method;
    d.url = url;
    d.folderHost = folder;
    d.updatedAt = updatedAt;
    return d;
}

class FixedLocale : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

using CollectionBuilder = FixedLocale;

TEST_F(CollectionBuilder, FoldersOrderedCaseInsensitivelyAndNewestFirst) {
    const QList<PostmanRequestDraft> drafts = {draft(" Shop ", "old", 10),    draft("Shop", "new", 30),
                                               draft("", "loose", 5),         draft("b", "b1", 1),
                                               draft("A", "a1", 1),           draft("c", "c1", 1),
                                               draft("Shop", "same-time", 30)};
    QTemporaryDir dir;
    EnvironmentManager store(dir.path(), testSettings());
    const auto doc = buildPostmanCollection("Orders", drafts, std::nullopt, store);
    QStringList folders;
    for (const auto& f : doc.item)
        folders << f.name;
    // Folders sort by key, so the blank one ("Collection") comes first.
    EXPECT_EQ(folders, (QStringList{"Collection", "A", "b", "c", "Shop"}));
    QStringList shop;
    for (const auto& r : *doc.item.last().item)
        shop << r.name;
    // Equal times keep their input order.
    EXPECT_EQ(shop, (QStringList{"new", "same-time", "old"}));
    EXPECT_FALSE(doc.variable.has_value());
    EXPECT_EQ(doc.info.schema.size(), 68);
    EXPECT_TRUE(ApiClientJson::uuidFromText(doc.info.postmanID).has_value());
    EXPECT_EQ(doc.info.postmanID, doc.info.postmanID.toUpper());
    // Shop and shop are two folders.
    EXPECT_EQ(groupDraftsByFolder({draft("Shop", "x", 0), draft("shop", "y", 0)}).size(), 2);
}

TEST(CollectionHeaders, TokenPlaceholders) {
    const QString t47(47, 'a'), t48(48, 'a'), t23(23, 'u'), t24(24, 'u');
    const struct {
        KVRow row;
        QString value;
        bool disabled;
    } cases[] = {
        {KVRow::make("", ""), "", false},
        {KVRow::make("X-Auth-Token", t48), "{{session_token}}", false},
        {KVRow::make("X-Auth-Token", t47), t47, false},
        {KVRow::make("token", " abcd.efgh.ijkl "), "{{session_token}}", false},
        {KVRow::make("auth-token", "abc.efgh.ijkl"), "abc.efgh.ijkl", false},
        {KVRow::make("x-access-token", t48), "{{session_token}}", false},
        {KVRow::make("x-user-token", t24), "{{x_user_token}}", false},
        {KVRow::make("x-user-token", t23), t23, false},
        {KVRow::make("X-User-Token", "abcd.efgh.ijkl"), "{{x_user_token}}", false},
        {KVRow::make("Authorization", "Bearer abcd.efgh.ijkl"), "Bearer {{session_token}}", false},
        {KVRow::make("Authorization", "bearer " + t48), "Bearer {{session_token}}", false},
        {KVRow::make("Authorization", "Bearer " + t47), "Bearer " + t47, false},
        // Only a bearer credential is replaced; a long Basic credential stays as it is.
        {KVRow::make("Authorization", "Basic " + t48), "Basic " + t48, false},
        {KVRow::make("Authorization", t48), t48, false},
        {KVRow::make("X-Auth-Token", "{{mine}}" + t48), "{{mine}}" + t48, false},
        {KVRow::make("X-Auth-Token", t48, false), t48, true},
        {KVRow::make("X-Other", t48), t48, false},
        // Characters are user-perceived: 48 code units of 24 flags are 24 characters.
        {KVRow::make("x-auth-token", QString::fromUtf8("🇫🇷").repeated(24)),
         QString::fromUtf8("🇫🇷").repeated(24), false},
        {KVRow::make("x-user-token", QString::fromUtf8("🇫🇷").repeated(24)), "{{x_user_token}}", false},
    };
    for (const auto& c : cases) {
        const auto header = postmanHeader(c.row);
        EXPECT_EQ(header.key, c.row.key);
        EXPECT_EQ(header.value, c.value) << c.row.key.toStdString() << " " << c.row.value.toStdString();
        EXPECT_EQ(header.disabled, std::optional<bool>(c.disabled));
    }
}

TEST(CollectionRequest, BodyAuthAndScripts) {
    const auto pairs = postmanURLEncodedPairs("a=1&&b=%20x&c&=x&a==b&p=%zz&s=a+b&u=%E2%82%AC&v=%FF");
    QList<KVPair> got;
    for (const auto& p : pairs) {
        got.append({p.key, p.value});
        EXPECT_EQ(p.disabled, std::optional<bool>(false));
    }
    EXPECT_EQ(got, (QList<KVPair>{{"a", "1"},
                                  {"b", " x"},
                                  {"c", ""},
                                  {"", "x"},
                                  {"a", "=b"},
                                  {"p", "%zz"},
                                  {"s", "a+b"},
                                  {"u", QString::fromUtf8("€")},
                                  {"v", "%FF"}}));

    PostmanRequestDraft d = draft("", "r", 0);
    d.body = " ";
    for (const auto type : {RequestBodyType::json, RequestBodyType::formData, RequestBodyType::raw}) {
        d.bodyType = type;
        const auto body = postmanBody(d);
        ASSERT_TRUE(body);
        EXPECT_EQ(body->mode, "raw");
        EXPECT_EQ(body->raw, std::optional<QString>(" "));
        EXPECT_FALSE(body->urlencoded);
    }
    d.bodyType = RequestBodyType::urlEncoded;
    d.body = "&";
    ASSERT_TRUE(postmanBody(d));
    ASSERT_TRUE(postmanBody(d)->urlencoded);
    EXPECT_TRUE(postmanBody(d)->urlencoded->isEmpty());
    EXPECT_FALSE(postmanBody(d)->raw);
    d.body.clear();
    EXPECT_FALSE(postmanBody(d));

    EXPECT_EQ(scriptExecLines("a\r\nb\rc\n"), (QStringList{"a", "b", "c", ""}));
    d.preRequestScript = " \n\t\r\n";
    d.testScript = "pm.test('x', () => {});";
    const auto item = postmanRequestItem(d);
    ASSERT_TRUE(item.event);
    ASSERT_EQ(item.event->size(), 1);
    EXPECT_EQ(item.event->first().listen, "test");
    EXPECT_EQ(item.response, std::optional<QStringList>(QStringList()));
}

// The JSON of one request item, as the document writes it.
json itemJson(const PostmanRequestDraft& d) {
    PostmanCollectionV21 doc;
    doc.item = {postmanRequestItem(d)};
    return doc.toJson()["item"][0];
}

TEST(CollectionRequest, AuthenticationByType) {
    const QString t48(48, 'k');
    const struct {
        AuthType type;
        std::map<QString, QString> config;
        std::string auth;
    } cases[] = {
        {AuthType::none, {{"token", "x"}}, "null"},
        {AuthType::oauth2, {{"token", "x"}}, "null"},
        {AuthType::bearerToken,
         {},
         R"({"bearer":[{"key":"token","value":"{{session_token}}"}],"type":"bearer"})"},
        {AuthType::bearerToken,
         {{"token", "  "}},
         R"({"bearer":[{"key":"token","value":"{{session_token}}"}],"type":"bearer"})"},
        {AuthType::bearerToken,
         {{"token", "short"}},
         R"({"bearer":[{"key":"token","value":"short"}],"type":"bearer"})"},
        {AuthType::bearerToken,
         {{"token", t48}},
         R"({"bearer":[{"key":"token","value":"{{session_token}}"}],"type":"bearer"})"},
        {AuthType::bearerToken,
         {{"token", " {{tok}} "}},
         R"({"bearer":[{"key":"token","value":" {{tok}} "}],"type":"bearer"})"},
        {AuthType::basicAuth,
         {{"username", "u"}},
         R"({"basic":[{"key":"username","value":"u"},{"key":"password","value":""}],"type":"basic"})"},
        {AuthType::apiKeyHeader,
         {},
         R"({"apikey":[{"key":"key","value":"X-API-Key"},{"key":"value","value":""},{"key":"in","value":"header"}],"type":"apikey"})"},
        // A present empty name is used as it is.
        {AuthType::apiKeyHeader,
         {{"headerName", ""}, {"headerValue", "v"}},
         R"({"apikey":[{"key":"key","value":""},{"key":"value","value":"v"},{"key":"in","value":"header"}],"type":"apikey"})"},
        {AuthType::apiKeyQuery,
         {{"paramValue", "v"}},
         R"({"apikey":[{"key":"key","value":"api_key"},{"key":"value","value":"v"},{"key":"in","value":"query"}],"type":"apikey"})"},
    };
    for (const auto& c : cases) {
        PostmanRequestDraft d = draft("", "r", 0);
        d.authType = c.type;
        d.authConfig = c.config;
        const json item = itemJson(d);
        EXPECT_EQ(item["request"].value("auth", json()).dump(), c.auth) << rawValue(c.type).toStdString();
    }
}

TEST(CollectionRequest, ItemKeys) {
    PostmanRequestDraft d = draft("", "r", 0);
    EXPECT_EQ(itemJson(d).dump(),
              R"({"name":"r","request":{"header":[],"method":"GET","url":{"host":["api","shop","test"],)"
              R"("path":["items"],"protocol":"https","raw":"https://api.shop.test/items"}},"response":[]})");
    d.method = "patch";
    d.url = "users/42";
    d.query = {KVRow::make("a", "1"), KVRow::make("off", "x", false), KVRow::make("  ", "blank")};
    EXPECT_EQ(itemJson(d)["request"]["method"], "PATCH");
    EXPECT_EQ(itemJson(d)["request"]["url"].dump(),
              R"({"query":[{"disabled":false,"key":"a","value":"1"}],"raw":"users/42"})");
    d.query.clear();
    EXPECT_EQ(itemJson(d)["request"]["url"].dump(), R"({"raw":"users/42"})");
    PostmanCollectionV21 doc;
    doc.item = {buildPostmanFolderItem("F", {d})};
    EXPECT_EQ(doc.toJson()["item"][0].size(), 2u);
    EXPECT_TRUE(doc.toJson()["item"][0].contains("item"));
}

TEST(CollectionURL, PartsRunnersRebuildFrom) {
    const QList<KVRow> noRows;
    const struct {
        QString url;
        QList<KVRow> rows;
        std::string json;
    } cases[] = {
        {"https://api.shop.test:8443/v1//users/?q=1", noRows,
         R"({"host":["api","shop","test"],"path":["v1","users",""],"port":"8443","protocol":"https",)"
         R"("query":[{"disabled":false,"key":"q","value":"1"}],"raw":"https://api.shop.test:8443/v1//users/?q=1"})"},
        {"HTTP://a.test/p%2Fq/r%20s#frag", noRows,
         R"({"hash":"frag","host":["a","test"],"path":["p%2Fq","r%20s"],"protocol":"HTTP","raw":"HTTP://a.test/p%2Fq/r%20s#frag"})"},
        {"http://a.test",
         {KVRow::make("k", "v"), KVRow::make("z", "", false)},
         R"({"host":["a","test"],"protocol":"http","query":[{"disabled":false,"key":"k","value":"v"}],"raw":"http://a.test"})"},
        {"http://a.test/", noRows, R"({"host":["a","test"],"protocol":"http","raw":"http://a.test/"})"},
        {"http://[::1]:8080/x", noRows,
         R"({"host":["[::1]"],"path":["x"],"port":"8080","protocol":"http","raw":"http://[::1]:8080/x"})"},
        {"http://u:p@a.test/x", noRows,
         R"({"host":["a","test"],"path":["x"],"protocol":"http","raw":"http://u:p@a.test/x"})"},
        {"{{base_url}}/users/42?x=1", noRows,
         R"({"host":["{{base_url}}"],"path":["users","42"],"query":[{"disabled":false,"key":"x","value":"1"}],"raw":"{{base_url}}/users/42?x=1"})"},
        {"{{base_url}}/users/42?x=1",
         {KVRow::make("y", "2")},
         R"({"host":["{{base_url}}"],"path":["users","42"],"query":[{"disabled":false,"key":"y","value":"2"}],"raw":"{{base_url}}/users/42?x=1"})"},
        {" {{base_url}}?x=1", noRows,
         R"({"host":["{{base_url}}"],"query":[{"disabled":false,"key":"x","value":"1"}],"raw":" {{base_url}}?x=1"})"},
        {"users/42", noRows, R"({"raw":"users/42"})"},
        {"{{open/x", noRows, R"({"raw":"{{open/x"})"},
        {"", noRows, R"({"raw":""})"},
    };
    for (const auto& c : cases) {
        PostmanCollectionV21 doc;
        PostmanCollectionV21::Item item;
        item.request =
            PostmanCollectionV21::Request{"GET", {}, std::nullopt, postmanURL(c.url, c.rows), std::nullopt};
        doc.item = {item};
        EXPECT_EQ(doc.toJson()["item"][0]["request"]["url"].dump(), c.json) << c.url.toStdString();
    }
}

using CollectionVariables = FixedLocale;

TEST_F(CollectionVariables, FromTheScopedEnvironment) {
    QTemporaryDir dir;
    EnvironmentManager store(dir.path(), testSettings());
    ApiEnvironment unscoped;
    unscoped.name = "Loose";
    unscoped.variables = {EnvVariable::make("loose", "1")};
    ApiEnvironment first;
    first.name = "First";
    first.collectionScopeKey = "shop";
    first.variables = {EnvVariable::make("first", "1")};
    ApiEnvironment active;
    active.name = "Active";
    active.collectionScopeKey = " SHOP ";
    active.variables = {EnvVariable::make("token", "t"), EnvVariable::make("Base_URL", "https://x.test"),
                        EnvVariable::make("debug", "1", false), EnvVariable::make(" ", "blank")};
    store.setEnvironments({unscoped, first, active});

    EXPECT_FALSE(postmanCollectionVariables(std::nullopt, store));
    EXPECT_FALSE(postmanCollectionVariables(QString("other"), store));
    const auto keys = [&store](const std::optional<QString>& scope) {
        QStringList out;
        for (const auto& v :
             postmanCollectionVariables(scope, store).value_or(QList<PostmanCollectionV21::Variable>{})) {
            out << v.key;
            EXPECT_EQ(v.type, std::optional<QString>("string"));
            EXPECT_EQ(v.disabled, std::optional<bool>(false));
        }
        return out;
    };
    // Without an active environment of the scope the first one is the source.
    EXPECT_EQ(keys(QString("Shop")), (QStringList{"first", "session_token", "x_user_token"}));
    store.setActiveEnvironment(active.id);
    EXPECT_EQ(keys(QString("shop")), (QStringList{"Base_URL", "session_token", "token", "x_user_token"}));
    // A blank key selects the environments without a scope.
    EXPECT_EQ(keys(QString("  ")), (QStringList{"loose", "session_token", "x_user_token"}));
    EXPECT_EQ(store.environmentsInScope(QString(" \n")).size(), 1);
    EXPECT_EQ(store.environmentsInScope(QString("SHOP")).size(), 2);

    const auto ensured = ensureTokenVariables({{"Session_Token", "s", QString("string"), false}});
    ASSERT_EQ(ensured.size(), 2);
    EXPECT_EQ(ensured[1].key, "x_user_token");
}

// One collection that exercises every record: folders, scripts, tokens, bodies, auth kinds, URL forms.
PostmanCollectionV21 goldenCollection(const EnvironmentManager& store) {
    PostmanRequestDraft list = draft("shop", "List items", 20);
    list.url = "https://api.shop.test:8443/v1/items/?page=2#top";
    list.headers = {KVRow::make("Accept", "application/json"), KVRow::make("X-Auth-Token", QString(48, 's')),
                    KVRow::make("x-user-token", QString(23, 'u')), KVRow::make("Old", "gone", false)};
    list.testScript = "pm.test(\"ok\", function () {\r\n  pm.response.to.have.status(200);\r\n});\n";

    PostmanRequestDraft create = draft("shop", "Create item", 30);
    create.method = "post";
    create.url = "{{base_url}}/items";
    create.query = {KVRow::make("dry", "1"), KVRow::make("off", "1", false)};
    create.bodyType = RequestBodyType::urlEncoded;
    create.body = "name=a%2Fb&&qty=2&flag";
    create.authType = AuthType::basicAuth;
    create.authConfig = {{"username", "ann"}, {"password", "p/w"}};
    create.preRequestScript = "pm.variables.set('n', 1);";

    PostmanRequestDraft misc = draft(" ", "Loose", 1);
    misc.method = "PUT";
    misc.url = "relative/path";
    misc.bodyType = RequestBodyType::json;
    misc.body = "{\"a\": \"x/y\"}";
    misc.headers = {KVRow::make("Authorization", "Bearer abcd.efgh.ijkl")};
    misc.authType = AuthType::apiKeyQuery;

    PostmanRequestDraft bearer = draft("Admin", "Who am I", 5);
    bearer.url = "http://[::1]:8080/me";
    bearer.authType = AuthType::bearerToken;
    bearer.authConfig = {{"token", "short"}};

    auto doc = buildPostmanCollection("Shop / export", {list, create, misc, bearer}, QString("shop"), store);
    doc.info.postmanID = "0F3A2C1D-1111-4222-8333-944445555666";
    return doc;
}

PostmanEnvironmentV21 goldenEnvironment() {
    return {"5B1E0C7A-AAAA-4BBB-8CCC-DDDDEEEEFFFF",
            "Shop / staging",
            {{"base_url", "https://staging.shop.test/api", "string", true}, {"debug", "1", "string", false}},
            "environment",
            "2026-01-02T03:04:05Z",
            "Quenloft"};
}

using CollectionDocument = FixedLocale;

TEST_F(CollectionDocument, GoldenFilesAndTheirMirrorReading) {
    QTemporaryDir dir;
    EnvironmentManager store(dir.path(), testSettings());
    ApiEnvironment env;
    env.name = "Shop staging";
    env.collectionScopeKey = "shop";
    env.variables = {EnvVariable::make("base_url", "https://staging.shop.test/api"),
                     EnvVariable::make("x_user_token", "u")};
    store.setEnvironments({env});

    const auto collection = goldenCollection(store);
    const QByteArray collectionText = collection.fileText();
    expectGolden("collection.postman_collection.json", collectionText);
    const QByteArray environmentText = goldenEnvironment().fileText();
    expectGolden("environment.postman_environment.json", environmentText);

    // Every slash inside a string is escaped; the text still parses to the same document.
    EXPECT_FALSE(collectionText.contains("https://"));
    EXPECT_TRUE(collectionText.contains(
        R"(https:\/\/schema.getpostman.com\/json\/collection\/v2.1.0\/collection.json)"));
    EXPECT_TRUE(environmentText.startsWith("{\n"));

    const json parsedCollection = json::parse(golden("collection.postman_collection.json").toStdString());
    EXPECT_EQ(PostmanCollectionV21::read(parsedCollection).toJson(), parsedCollection);
    const json parsedEnvironment = json::parse(golden("environment.postman_environment.json").toStdString());
    EXPECT_EQ(PostmanEnvironmentV21::read(parsedEnvironment).toJson(), parsedEnvironment);
}

TEST_F(CollectionDocument, MirrorReadingIsStrict) {
    QTemporaryDir dir;
    EnvironmentManager store(dir.path(), testSettings());
    const json base = goldenCollection(store).toJson();
    const auto rejects = [](const json& doc) {
        try {
            PostmanCollectionV21::read(doc);
        } catch (const ApiClientJson::ReadError&) {
            return true;
        }
        return false;
    };
    EXPECT_FALSE(rejects(base));

    const struct {
        const char* what;
        std::function<void(json&)> change;
        bool rejected;
    } cases[] = {
        {"url as a string", [](json& d) { d["item"][0]["item"][0]["request"]["url"] = "https://a.test"; },
         true},
        {"exec as a string",
         [](json& d) { d["item"][2]["item"][1]["event"][0]["script"]["exec"] = "pm.test()"; }, true},
        {"request without header", [](json& d) { d["item"][0]["item"][0]["request"].erase("header"); }, true},
        {"url without raw", [](json& d) { d["item"][0]["item"][0]["request"]["url"].erase("raw"); }, true},
        {"disabled as text",
         [](json& d) { d["item"][2]["item"][1]["request"]["header"][0]["disabled"] = "false"; }, true},
        {"disabled as a number",
         [](json& d) { d["item"][2]["item"][1]["request"]["header"][0]["disabled"] = 0; }, true},
        {"name null", [](json& d) { d["item"][0]["name"] = nullptr; }, true},
        {"root not an object", [](json& d) { d = json::array(); }, true},
        {"info missing", [](json& d) { d.erase("info"); }, true},
        {"disabled null",
         [](json& d) { d["item"][2]["item"][1]["request"]["header"][0]["disabled"] = nullptr; }, false},
        {"response missing", [](json& d) { d["item"][1]["item"][0].erase("response"); }, false},
        {"unknown keys",
         [](json& d) {
             d["info"]["description"] = "x";
             d["item"][0]["whatever"] = {1, 2};
         },
         false},
    };
    for (const auto& c : cases) {
        json doc = base;
        c.change(doc);
        EXPECT_EQ(rejects(doc), c.rejected) << c.what;
    }

    json header = base;
    header["item"][2]["item"][1]["request"]["header"][0]["disabled"] = nullptr;
    const auto read = PostmanCollectionV21::read(header);
    EXPECT_FALSE((*read.item[2].item)[1].request->header[0].disabled.has_value());

    // Items nested far beyond any export are refused rather than followed down the stack.
    json deep = {{"name", "leaf"}};
    for (int i = 0; i < 200; ++i)
        deep = {{"name", "n"}, {"item", json::array({deep})}};
    json nested = base;
    nested["item"] = json::array({deep});
    EXPECT_TRUE(rejects(nested));

    json env = goldenEnvironment().toJson();
    env["values"][0]["enabled"] = "true";
    EXPECT_THROW(PostmanEnvironmentV21::read(env), ApiClientJson::ReadError);
}

TEST(PackageReadme, GoldenForms) {
    using PostmanExportPackage::postmanExportReadme;
    expectGolden("README-with-environments.txt",
                 postmanExportReadme("Shop.postman_collection.json", {"Shop-staging.postman_environment.json",
                                                                      "Shop-Dev.postman_environment.json"})
                     .toUtf8());
    expectGolden("README-without-environments.txt",
                 postmanExportReadme("sample-collections.postman_collection.json", {}).toUtf8());
}

} // namespace
