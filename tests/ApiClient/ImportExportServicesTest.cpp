// The pure import/export rules: cURL parsing, fingerprints and scope keys, captured traffic to requests.
#include "ApiClient/ImportExport/CapturedTrafficExport.h"
#include "ApiClient/ImportExport/CollectionScope.h"
#include "ApiClient/ImportExport/CurlImportParser.h"
#include "ApiClient/Model/PostmanTabState.h"

#include "ApiClientTestSupport.h"

#include <gtest/gtest.h>

namespace {

using CurlImportParser::parse;

std::string curlError(const QString& text) {
    try {
        parse(text);
    } catch (const CurlImportError& e) {
        return e.what();
    }
    return "<no error>";
}

TEST(CurlImport, ErrorsAndTheirOrder) {
    const struct {
        QString text;
        std::string error;
    } cases[] = {{"", "Paste a curl command."},
                 {"  \n ", "Paste a curl command."},
                 {"curl", "Could not find a URL in that curl command."},
                 {"https://a.test/x", "Could not find a URL in that curl command."},
                 {"curl example.com/x", "Could not find a URL in that curl command."},
                 {"curl -H nocolon", "Bad header (expected Name: value): nocolon"},
                 {"curl -H ': v' https://a.test", "Bad header (expected Name: value): : v"},
                 {"curl 'https://a b'", "Invalid URL: https://a b"},
                 {"curl 'file:///etc/passwd'", "Invalid URL: file:///etc/passwd"},
                 {"curl ftp://files.test/a.txt", "Invalid URL: ftp://files.test/a.txt"},
                 {"curl --url ' gopher://a.test/1 '", "Invalid URL: gopher://a.test/1"},
                 {"curl -H 'Accept: */*' 'javascript://a.test/%0Aalert(1)'",
                  "Invalid URL: javascript://a.test/%0Aalert(1)"}};
    for (const auto& c : cases)
        EXPECT_EQ(curlError(c.text), c.error) << c.text.toStdString();
}

// The tab can differ from the command; whatever it does not carry is named, so the user is never misled.
TEST(CurlImport, WhatTheTabDoesNotCarryIsNamed) {
    const struct {
        const char* name;
        QString text;
        QStringList notTaken;
    } cases[] = {
        {"all taken", "curl -sS -v --compressed -X PUT -H 'A: b' -d x -u u:p https://a.test -o out.json", {}},
        {"agent, referer and proxy",
         "curl -A 'Agent/1.0 (x)' -e https://r.test --proxy http://p.test:8080 https://a.test",
         {"-A \"Agent/1.0 (x)\"", "-e https://r.test", "--proxy http://p.test:8080"}},
        {"options without a value", "curl -L -k -sSL https://a.test", {"-L", "-k", "-sSL"}},
        {"a file named as data",
         "curl --data-binary @payload.json https://a.test",
         {"--data-binary @payload.json: the file was not read; the body is the text "
          "\u201C@payload.json\u201D"}},
        {"data that only starts like a file name", "curl --data-raw @literal https://a.test", {}},
        {"a file named for url-encoding",
         "curl --data-urlencode name@file.txt --data-urlencode 'a=b@c' https://a.test",
         {"--data-urlencode name@file.txt: the file was not read; its name was sent as text"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.text).notTaken, c.notTaken);
    }
}

TEST(CurlImport, PromptCapitalsLineEndingsAndContinuations) {
    const auto parsed = parse("$ CURL -X post \\\r\n  'https://a.test/p?x=1#frag' \\\n -H 'Accept:  a '");
    EXPECT_EQ(parsed.method, "POST");
    EXPECT_EQ(parsed.url, "https://a.test/p");
    EXPECT_EQ(rowPairs(parsed.query), (QList<KVPair>{{"x", "1"}, {"", ""}}));
    EXPECT_EQ(rowPairs(parsed.headers), (QList<KVPair>{{"Accept", "a"}}));
}

TEST(CurlImport, MethodDataAndQuery) {
    const struct {
        QString text;
        QString method;
        QString body;
        QList<KVPair> query;
        RequestBodyType type;
    } cases[] = {
        {"curl https://a.test -d a=1", "POST", "a=1", {{"", ""}}, RequestBodyType::urlEncoded},
        {"curl -G https://a.test?z=0 -d a=1 -d b=2",
         "GET",
         "",
         {{"z", "0"}, {"a", "1"}, {"b", "2"}, {"", ""}},
         RequestBodyType::json},
        {"curl -X GET https://a.test -d a=1", "GET", "a=1", {{"", ""}}, RequestBodyType::json},
        {"curl -I https://a.test", "HEAD", "", {{"", ""}}, RequestBodyType::json},
        {"curl -I -X put https://a.test", "PUT", "", {{"", ""}}, RequestBodyType::json},
        {"curl https://a.test -d a=1 -d b=2", "POST", "a=1&b=2", {{"", ""}}, RequestBodyType::urlEncoded},
        {"curl https://a.test --data-binary @file.txt",
         "POST",
         "@file.txt",
         {{"", ""}},
         RequestBodyType::raw},
        {"curl https://a.test -d 'a=1\nb'", "POST", "a=1\nb", {{"", ""}}, RequestBodyType::raw},
        {"curl -XPOST https://a.test", "GET", "", {{"", ""}}, RequestBodyType::json},
        {"curl --data=x https://a.test", "GET", "", {{"", ""}}, RequestBodyType::json},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(c.text);
        EXPECT_EQ(parsed.method, c.method) << c.text.toStdString();
        EXPECT_EQ(parsed.body, c.body) << c.text.toStdString();
        EXPECT_EQ(rowPairs(parsed.query), c.query) << c.text.toStdString();
        EXPECT_EQ(parsed.bodyType, c.type) << c.text.toStdString();
    }
}

TEST(CurlImport, UrlChoice) {
    EXPECT_EQ(parse("curl https://first.test https://second.test").url, "https://first.test");
    EXPECT_EQ(parse("curl https://bare.test --url https://given.test").url, "https://given.test");
    EXPECT_EQ(parse("curl --url https://given.test https://bare.test").url, "https://given.test");
    EXPECT_EQ(parse("curl --url example.com/x").url, "https://example.com/x");
    EXPECT_EQ(parse("curl HTTP://Upper.test/x").url, "http://upper.test/x");
    EXPECT_EQ(parse("curl 'a.test/next?to=https://b.test'").url, "https://a.test/next");
    // An unknown option is stepped over alone, so its value is read as a bare argument.
    EXPECT_EQ(parse("curl -F https://x.test/a").url, "https://x.test/a");
    EXPECT_EQ(parse("curl -A https://agent.test https://real.test").url, "https://real.test");
}

TEST(CurlImport, QuotingHeadersAndCookies) {
    EXPECT_EQ(CurlImportParser::tokenize(R"(a "b\nc" 'd\ne' "x"y "" 'z)"),
              (QStringList{"a", "b\nc", "d\\ne", "x", "y", "", "z"}));
    const auto parsed =
        parse("curl https://a.test -H 'Cookie: a=1' -H 'X-Empty:' -b 'first=1' -b ' s=2 ' -H");
    EXPECT_EQ(rowPairs(parsed.headers), (QList<KVPair>{{"Cookie", "a=1; s=2"}, {"X-Empty", ""}}));
    EXPECT_EQ(rowPairs(parse("curl https://a.test -b c=1").headers), (QList<KVPair>{{"Cookie", "c=1"}}));
}

TEST(CurlImport, ApplyToTabKeepsAuthAndLeavesTabAloneOnFailure) {
    const PostmanTabRef tab = PostmanTabState::create();
    tab->setAuthType(AuthType::bearerToken);
    tab->setUrl("https://before.test");
    EXPECT_THROW(tab->applyCurlCommand("curl"), CurlImportError);
    EXPECT_EQ(tab->url(), "https://before.test");
    tab->applyCurlCommand("curl https://after.test/x");
    EXPECT_EQ(tab->url(), "https://after.test/x");
    EXPECT_EQ(tab->authType(), AuthType::bearerToken);
}

PostmanRequestDraft baseDraft() {
    PostmanRequestDraft d;
    d.id = QUuid::createUuid();
    d.name = "n";
    d.method = "GET";
    d.url = "{{base_url}}/users";
    d.folderHost = "API";
    d.bodyType = RequestBodyType::json;
    return d;
}

TEST(DraftFingerprint, ListedTextsAndEscapedParts) {
    PostmanRequestDraft d = baseDraft();
    EXPECT_EQ(d.fingerprint(), QString::fromUtf8("api§GET§{{base_url}}/users§§JSON§§§No Auth§"));
    d.query = {KVRow::make("q", "1", false)};
    d.headers = {KVRow::make("Accept", "application/json")};
    EXPECT_EQ(d.fingerprint(),
              QString::fromUtf8("api§GET§{{base_url}}/users§§JSON§0|q|1§1|accept|application/json§No Auth§"));

    PostmanRequestDraft a = baseDraft(), b = baseDraft();
    a.headers = {KVRow::make("a|b", "c")};
    b.headers = {KVRow::make("a", "b|c")};
    EXPECT_NE(a.fingerprint(), b.fingerprint());
    a = baseDraft();
    b = baseDraft();
    a.authConfig = {{"a", "b=c"}};
    b.authConfig = {{"a=b", "c"}};
    EXPECT_NE(a.fingerprint(), b.fingerprint());
}

TEST(DraftFingerprint, WhatCountsAndWhatDoesNot) {
    const PostmanRequestDraft base = baseDraft();
    const struct {
        const char* what;
        std::function<void(PostmanRequestDraft&)> edit;
        bool same;
    } cases[] = {
        {"id, name, date, scripts",
         [](auto& d) {
             d.id = QUuid::createUuid();
             d.name = "x";
             d.updatedAt = 5;
             d.testScript = "t";
         },
         true},
        {"folder case and spaces", [](auto& d) { d.folderHost = " api "; }, true},
        {"method case", [](auto& d) { d.method = "get"; }, true},
        {"url trailing space", [](auto& d) { d.url += " "; }, false},
        {"header name case", [](auto& d) { d.headers = {KVRow::make("content-type", "x")}; }, false},
        {"body type", [](auto& d) { d.bodyType = RequestBodyType::raw; }, false},
    };
    for (const auto& c : cases) {
        PostmanRequestDraft d = base;
        c.edit(d);
        EXPECT_EQ(d.fingerprint() == base.fingerprint(), c.same) << c.what;
    }
    PostmanRequestDraft h1 = base, h2 = base;
    h1.headers = {KVRow::make("Content-Type", "x")};
    h2.headers = {KVRow::make("content-type", "x")};
    EXPECT_EQ(h1.fingerprint(), h2.fingerprint());
    PostmanRequestDraft q1 = base, q2 = base;
    q1.query = {KVRow::make("Q", "x")};
    q2.query = {KVRow::make("q", "x")};
    EXPECT_NE(q1.fingerprint(), q2.fingerprint());
}

TEST(DraftFingerprint, RowFlagsAndOrderCountAuthOrderDoesNot) {
    const PostmanRequestDraft base = baseDraft();
    PostmanRequestDraft on = base, off = base;
    on.headers = {KVRow::make("A", "1")};
    off.headers = {KVRow::make("A", "1", false)};
    EXPECT_NE(on.fingerprint(), off.fingerprint());
    PostmanRequestDraft ab = base, ba = base;
    ab.query = {KVRow::make("a", "1"), KVRow::make("b", "2")};
    ba.query = {KVRow::make("b", "2"), KVRow::make("a", "1")};
    EXPECT_NE(ab.fingerprint(), ba.fingerprint());
    PostmanRequestDraft first = base, second = base;
    first.authConfig.emplace("username", "u");
    first.authConfig.emplace("password", "p");
    second.authConfig.emplace("password", "p");
    second.authConfig.emplace("username", "u");
    EXPECT_EQ(first.fingerprint(), second.fingerprint());
    EXPECT_TRUE(CollectionScope::dedupeDraftsByFingerprint({}).isEmpty());
}

TEST(CollectionScope, KeysDedupeAndRemoval) {
    using namespace CollectionScope;
    EXPECT_EQ(normalizedCollectionScopeKey(std::nullopt), std::nullopt);
    EXPECT_EQ(normalizedCollectionScopeKey(QString(" \n ")), std::nullopt);
    EXPECT_EQ(normalizedCollectionScopeKey(QString(" My API ")), std::optional<QString>("my api"));

    auto folder = [](const QString& f) {
        PostmanRequestDraft d = baseDraft();
        d.folderHost = f;
        d.url = f + "/x";
        return d;
    };
    EXPECT_EQ(singleCollectionScopeKey({folder("Api"), folder(" api"), folder("")}),
              std::optional<QString>("api"));
    EXPECT_EQ(singleCollectionScopeKey({folder("a"), folder("b")}), std::nullopt);
    EXPECT_EQ(singleCollectionScopeKey({folder(" ")}), std::nullopt);
    EXPECT_EQ(singleCollectionScopeKey({}), std::nullopt);

    const PostmanRequestDraft a = baseDraft(), b = folder("b"), c = folder("c");
    PostmanRequestDraft a2 = baseDraft();
    a2.name = "copy";
    const auto deduped = dedupeDraftsByFingerprint({a, b, a2, c});
    ASSERT_EQ(deduped.size(), 3);
    EXPECT_EQ(deduped[0].id, a.id);
    EXPECT_EQ(deduped[2].id, c.id);

    QList<PostmanRequestDraft> list{folder(""), folder("  "), folder("x"), folder("x/y")};
    removeDraftsWithFolderKey(list, "");
    ASSERT_EQ(list.size(), 2);
    removeDraftsWithFolderKey(list, "x");
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].folderHost, "x/y");
}

using namespace CapturedTrafficExport;

TEST(CapturedTrafficRules, OriginsAndProfiles) {
    EXPECT_EQ(exportOrigin(QUrl("HTTPS://API.Shop.TEST/x")), "https://api.shop.test");
    EXPECT_EQ(exportOrigin(QUrl("https://a.test:8443/x")), "https://a.test:8443");
    EXPECT_EQ(exportOrigin(QUrl("https://a.test:443/x")), "https://a.test:443");

    using P = ExportEnvironmentProfile;
    const struct {
        QString host;
        P primary;
        QList<P> matched;
    } cases[] = {{"localhost", P::development, {P::development}},
                 {" LOCALHOST ", P::development, {P::development}},
                 {"printer.local", P::development, {P::development}},
                 {"10.0.0.1", P::production, {}},
                 {"::1", P::production, {}},
                 {"", P::production, {}},
                 {"qa.staging.alpha.com", P::qa, {P::qa, P::staging}},
                 {"test-dev.x.com", P::qa, {P::qa, P::development}},
                 {"uat.x.com", P::staging, {P::staging}},
                 {"x.preprod.com", P::staging, {P::staging}},
                 {"sandbox.x.com", P::development, {P::development}},
                 {"int.x.com", P::development, {P::development}},
                 {"prod.x.com", P::production, {}},
                 {"interactive.x.com", P::production, {}}};
    for (const auto& c : cases) {
        const auto match = exportProfilesForHost(c.host);
        EXPECT_EQ(match.primary, c.primary) << c.host.toStdString();
        EXPECT_EQ(match.matched, c.matched) << c.host.toStdString();
    }
}

TEST(CapturedTrafficRules, SlugsPathsAndBodyTypes) {
    const std::pair<QString, QString> slugs[] = {{"https://api.staging.alpha.com", "alpha"},
                                                 {"https://api.com", "api_com"},
                                                 {"http://localhost:8080", "http_localhost_8080"},
                                                 {"https://a.b.c.d.e.com", "a_b_c_d"},
                                                 {"http://x.test:80", "http_x"},
                                                 {"http://x.org:443", "http_x_443"},
                                                 {"HTTPS://Shop.Example.COM", "shop_example"},
                                                 {"not a url", "origin"}};
    for (const auto& [origin, slug] : slugs)
        EXPECT_EQ(originSlug(origin), slug) << origin.toStdString();

    EXPECT_EQ(pathQueryFragment(QUrl("https://a.test/a/b?x=1#top")), "/a/b?x=1#top");
    EXPECT_EQ(pathQueryFragment(QUrl("https://a.test")), "/");
    EXPECT_EQ(pathQueryFragment(QUrl("https://a.test/x?")), "/x");
    EXPECT_EQ(pathQueryFragment(QUrl("https://a.test/a%20b")), "/a b");

    const struct {
        QString method;
        QString body;
        QList<KVRow> headers;
        RequestBodyType type;
    } bodies[] = {
        {"get", "{}", {}, RequestBodyType::json},
        {"POST", "", {}, RequestBodyType::json},
        {"POST",
         "a=1&b=2",
         {KVRow::make("Content-Type", "application/json; charset=utf-8")},
         RequestBodyType::json},
        {"POST", "a=1&b=2", {}, RequestBodyType::urlEncoded},
        {"POST", "a=1\nb=2", {}, RequestBodyType::raw},
        {"POST", "x&y", {}, RequestBodyType::urlEncoded},
        {"POST", "hello", {}, RequestBodyType::raw},
        {"POST", "x", {KVRow::make("content-type", "multipart/form-data", false)}, RequestBodyType::formData},
        {"POST",
         "{\"a\":1}",
         {KVRow::make("Content-Type", "application/vnd.api+json")},
         RequestBodyType::json}};
    for (const auto& c : bodies)
        EXPECT_EQ(inferDraftBodyType(c.headers, c.body, c.method), c.type) << c.body.toStdString();
}

TEST(CapturedTrafficRules, GraphQLDetection) {
    HttpRequest r;
    r.method = "POST";
    EXPECT_TRUE(isGraphQLLikeEntry(QUrl("https://a.test/GraphQL"), r));
    r.headers = {{"Content-Type", "application/graphql; charset=utf-8"}};
    EXPECT_TRUE(isGraphQLLikeEntry(QUrl("https://a.test/x"), r));
    r.headers = {};
    r.body = "{\"query\":\"{ me }\"}";
    EXPECT_TRUE(isGraphQLLikeEntry(QUrl("https://a.test/x"), r));
    r.body = "permits";
    EXPECT_FALSE(isGraphQLLikeEntry(QUrl("https://a.test/x"), r));
    r.body = "immutation";
    EXPECT_TRUE(isGraphQLLikeEntry(QUrl("https://a.test/x"), r));
    r.body.clear();
    EXPECT_FALSE(isGraphQLLikeEntry(QUrl("https://a.test/x"), r));
}

TEST(CapturedTrafficRules, CanonicalNamesAndScopedLookup) {
    const std::pair<QString, QString> names[] = {{"Staging", "staging env"},
                                                 {"Stage Env", "staging env"},
                                                 {"STG env", "staging env"},
                                                 {"stage", "stage"},
                                                 {"QA", "qa env"},
                                                 {"My QA", "qa env"},
                                                 {"qatar", "qa env"},
                                                 {"Test", "test"},
                                                 {"Dev", "development env"},
                                                 {"Local Dev", "development env"},
                                                 {"devices", "development env"},
                                                 {"prod-eu", "production env"},
                                                 {"Staging QA", "staging env"},
                                                 {"Sandbox", "sandbox"}};
    for (const auto& [name, canonical] : names)
        EXPECT_EQ(canonicalEnvironmentName(name), canonical) << name.toStdString();

    ApiEnvironment unscoped, scoped, blank;
    unscoped.name = "Staging";
    scoped.name = "Staging";
    scoped.collectionScopeKey = "Captured / My App";
    blank.name = "QA";
    blank.collectionScopeKey = "  ";
    const QList<ApiEnvironment> envs{unscoped, scoped, blank};
    EXPECT_EQ(scopedEnvironmentIndex(envs, QString("captured / my app"), "Staging Env"),
              std::optional<qsizetype>(1));
    EXPECT_EQ(scopedEnvironmentIndex(envs, std::nullopt, "Staging Env"), std::optional<qsizetype>(0));
    EXPECT_EQ(scopedEnvironmentIndex(envs, std::nullopt, "QA Env"), std::optional<qsizetype>(2));
    EXPECT_EQ(scopedEnvironmentIndex(envs, QString("other"), "QA Env"), std::nullopt);
}

} // namespace
