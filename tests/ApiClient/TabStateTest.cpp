// One request tab: initial values, caption, loading a saved request, implied auth, captured requests.
#include "ApiClient/Model/PostmanTabState.h"

#include "Platform/MainThread.h"
#include "TestSupport.h"

#include <QPointer>

#include "ApiClientTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(PostmanTabState, NewTabHasOneBlankQueryRowAndDefaults) {
    const PostmanTabRef tab = PostmanTabState::create();
    ASSERT_EQ(tab->query().size(), 1);
    EXPECT_TRUE(tab->query()[0].key.isEmpty());
    EXPECT_TRUE(tab->query()[0].isEnabled);
    EXPECT_TRUE(tab->headers().isEmpty());
    EXPECT_EQ(tab->method(), "GET");
    EXPECT_EQ(tab->bodyType(), RequestBodyType::json);
    EXPECT_EQ(tab->authType(), AuthType::none);
    EXPECT_EQ(tab->title(), "Untitled");
}

TEST(PostmanTabState, DisplayTitle) {
    const struct {
        QString url;
        QString title;
    } cases[] = {{"https://api.test/", "https://api.test/"},
                 {"https://api.test", "https://api.test"},
                 {"https://api.test/v1/users/?page=2", "/v1/users"},
                 {"https://api.test/a%20b", "/a b"},
                 {"{{base_url}}/users", "{{base_url}}/users"},
                 {"http://a b/x", "http://a b/x"},
                 {"", "Untitled Request"}};
    const PostmanTabRef tab = PostmanTabState::create();
    for (const auto& c : cases) {
        tab->setUrl(c.url);
        EXPECT_EQ(tab->displayTitle(), c.title) << c.url.toStdString();
    }
}

TEST(PostmanTabState, ApplyDraftTakesFieldsAndNormalisedScopeButKeepsTheResponse) {
    const PostmanTabRef tab = PostmanTabState::create();
    HttpResponse response;
    response.statusCode = 201;
    tab->setResponse(response);
    PostmanRequestDraft draft;
    draft.id = QUuid::createUuid();
    draft.name = "List";
    draft.method = "POST";
    draft.url = "https://a.test/x";
    draft.folderHost = "  My API \n";
    draft.authType = AuthType::bearerToken;
    draft.authConfig = {{"token", "t"}};
    tab->applyDraft(draft);
    EXPECT_EQ(tab->title(), "List");
    EXPECT_EQ(tab->method(), "POST");
    EXPECT_EQ(tab->collectionScopeKey(), std::optional<QString>("my api"));
    EXPECT_EQ(tab->savedRequestID(), std::optional<QUuid>(draft.id));
    ASSERT_TRUE(tab->response().has_value());
    EXPECT_EQ(tab->response()->statusCode, 201);
    draft.folderHost = "   ";
    tab->applyDraft(draft);
    EXPECT_EQ(tab->collectionScopeKey(), std::nullopt);
}

TEST(PostmanTabState, SettersAnnounceBeforeTheyChange) {
    const PostmanTabRef tab = PostmanTabState::create();
    QString seenBefore;
    QObject::connect(tab.get(), &PostmanTabState::willChange, [&] { seenBefore = tab->url(); });
    tab->setUrl("https://new.test");
    EXPECT_EQ(seenBefore, "");
}

TEST(PostmanTabState, AuthHeaderTable) {
    using Map = std::map<QString, QString>;
    using Header = std::optional<QPair<QString, QString>>;
    const auto header = [](const QString& n, const QString& v) {
        return Header(QPair<QString, QString>(n, v));
    };
    const struct {
        const char* what;
        AuthType type;
        Map own;
        Map resolved;
        Header expected;
    } cases[] = {
        {"none", AuthType::none, {{"token", "t"}}, {}, std::nullopt},
        {"bearer",
         AuthType::bearerToken,
         {{"token", "{{t}}"}},
         {{"token", "abc"}},
         header("Authorization", "Bearer abc")},
        {"bearer empty resolved wins",
         AuthType::bearerToken,
         {{"token", "own"}},
         {{"token", ""}},
         std::nullopt},
        {"bearer falls back to own",
         AuthType::bearerToken,
         {{"token", "own"}},
         {},
         header("Authorization", "Bearer own")},
        {"basic empty password",
         AuthType::basicAuth,
         {{"username", "ada"}},
         {},
         header("Authorization", "Basic YWRhOg==")},
        {"basic no user", AuthType::basicAuth, {{"password", "p"}}, {}, std::nullopt},
        {"basic utf8",
         AuthType::basicAuth,
         {{"username", "é"}, {"password", "p"}},
         {},
         header("Authorization", "Basic w6k6cA==")},
        {"api key header",
         AuthType::apiKeyHeader,
         {{"headerName", "X-Key"}, {"headerValue", ""}},
         {},
         header("X-Key", "")},
        {"api key header no name", AuthType::apiKeyHeader, {{"headerValue", "v"}}, {}, std::nullopt},
        {"api key query", AuthType::apiKeyQuery, {{"paramName", "k"}, {"paramValue", "v"}}, {}, std::nullopt},
        {"oauth default prefix",
         AuthType::oauth2,
         {{"accessToken", "at"}},
         {},
         header("Authorization", "Bearer at")},
        {"oauth prefix",
         AuthType::oauth2,
         {{"accessToken", "at"}, {"tokenPrefix", "Token"}},
         {},
         header("Authorization", "Token at")},
        {"oauth empty prefix",
         AuthType::oauth2,
         {{"accessToken", "at"}, {"tokenPrefix", ""}},
         {},
         header("Authorization", " at")},
        {"oauth no token", AuthType::oauth2, {{"tokenPrefix", "x"}}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const PostmanTabRef tab = PostmanTabState::create();
        tab->setAuthType(c.type);
        tab->setAuthConfig(c.own);
        EXPECT_EQ(tab->authHeader(c.resolved), c.expected) << c.what;
    }
}

TEST(PostmanTabState, AuthQueryRowOnlyForApiKeyInQuery) {
    const PostmanTabRef tab = PostmanTabState::create();
    tab->setAuthConfig({{"paramName", "api_key"}, {"paramValue", "v"}});
    tab->setAuthType(AuthType::apiKeyQuery);
    const auto row = tab->authQueryRow();
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->key, "api_key");
    EXPECT_EQ(row->value, "v");
    EXPECT_TRUE(row->isEnabled);
    tab->setAuthType(AuthType::bearerToken);
    EXPECT_FALSE(tab->authQueryRow().has_value());
}

TEST(PostmanTabState, ReleasedOnAnotherThreadIsDeletedOnTheMainThread) {
    PostmanTabRef tab = PostmanTabState::create();
    QPointer<PostmanTabState> watch(tab.get());
    std::thread worker([t = std::move(tab)]() mutable {
        t->objectName(); // a running send still holds the tab
        t.reset();
    });
    worker.join();
    EXPECT_FALSE(watch.isNull()); // not deleted on the worker
    EXPECT_TRUE(waitUntil([&] { return watch.isNull(); }));
}

HttpRequest captured() {
    HttpRequest r;
    r.method = "post";
    r.url = "https://api.test/items?b=2&flag#frag";
    r.path = "/items?b=2&flag";
    r.headers = {{"Host", "api.test"},
                 {"content-length", "3"},
                 {"Connection", "x"},
                 {"Transfer-Encoding", "x"},
                 {"Proxy-Connection", "x"},
                 {"X-b", "1"},
                 {"accept", "a"}};
    r.body = "a=1&b=2";
    return r;
}

TEST(PostmanTabState, ApplyCapturedRequest) {
    const PostmanTabRef tab = PostmanTabState::create();
    tab->setSelectedRespTab(2);
    tab->applyCapturedRequest(captured(), "api.test", "https");
    EXPECT_EQ(tab->url(), "https://api.test/items");
    EXPECT_EQ(tab->method(), "POST");
    ASSERT_EQ(tab->query().size(), 3);
    EXPECT_EQ(rowPairs(tab->query()), (QList<KVPair>{{"b", "2"}, {"flag", ""}, {"", ""}}));
    EXPECT_EQ(rowPairs(tab->headers()), (QList<KVPair>{{"accept", "a"}, {"X-b", "1"}}));
    EXPECT_EQ(tab->body(), "a=1&b=2");
    EXPECT_EQ(tab->bodyType(), RequestBodyType::urlEncoded);
    EXPECT_EQ(tab->selectedRespTab(), 0);
    EXPECT_EQ(tab->title(), "Untitled");

    HttpRequest noUrl;
    noUrl.method = "GET";
    noUrl.path = "/p";
    noUrl.body = QByteArray("\xff\xfe", 2);
    tab->applyCapturedRequest(noUrl, "h.test", "http");
    EXPECT_EQ(tab->url(), "http://h.test/p");
    EXPECT_EQ(rowPairs(tab->query()), (QList<KVPair>{{"", ""}}));
    EXPECT_EQ(tab->body(), "");
    EXPECT_TRUE(tab->bodyOmittedAsBinary());
    EXPECT_EQ(tab->bodyType(), RequestBodyType::json);
}

TEST(PostmanTabState, CapturedUrlThatDoesNotParseStaysAsText) {
    for (const QString url : {QString("/relative?x=1"), QString("https://a b/?x=1"), QString("::")}) {
        HttpRequest r;
        r.method = "get";
        r.url = url;
        const PostmanTabRef tab = PostmanTabState::create();
        tab->applyCapturedRequest(r, "a.test", "https");
        EXPECT_EQ(tab->url(), url);
        EXPECT_EQ(rowPairs(tab->query()), (QList<KVPair>{{"", ""}})) << url.toStdString();
        EXPECT_EQ(tab->method(), "GET");
    }
}

TEST(PostmanTabState, CapturedBodyTypeTable) {
    const struct {
        HeaderMap headers;
        QByteArray body;
        RequestBodyType type;
    } cases[] = {{{{"content-type", "application/json; charset=utf-8"}}, "x", RequestBodyType::json},
                 {{{"Content-Type", "application/json"}}, "a=1&b=2", RequestBodyType::urlEncoded},
                 {{{"content-type", "multipart/form-data; boundary=x"}}, "x", RequestBodyType::formData},
                 {{}, " [1]", RequestBodyType::json},
                 {{}, "hello", RequestBodyType::raw},
                 {{}, "a=1\nb=2", RequestBodyType::raw},
                 {{}, "a=1", RequestBodyType::urlEncoded}};
    for (const auto& c : cases) {
        HttpRequest r;
        r.method = "GET";
        r.url = "https://a.test/";
        r.headers = c.headers;
        r.body = c.body;
        const PostmanTabRef tab = PostmanTabState::create();
        tab->applyCapturedRequest(r, "a.test", "https");
        EXPECT_EQ(tab->bodyType(), c.type) << c.body.toStdString();
    }
}

TEST(PostmanTabState, FromCapturedRequestKeepsRawBodyAndFlagsBinary) {
    HttpRequest r = captured();
    r.headers.insert("content-type", "application/json");
    r.body = "{\"b\":1,   \"a\":2}";
    const PostmanTabRef tab = PostmanTabState::fromCapturedRequest(r, r.url);
    EXPECT_EQ(tab->method(), "post");
    EXPECT_EQ(tab->url(), r.url);
    EXPECT_EQ(tab->body(), "{\"b\":1,   \"a\":2}"); // as captured, not re-formatted
    EXPECT_EQ(tab->bodyType(), RequestBodyType::json);
    // Proxy-Connection stays in the Repeat sheet; names sorted case-sensitively.
    EXPECT_EQ(
        rowPairs(tab->headers()),
        (QList<KVPair>{
            {"Proxy-Connection", "x"}, {"X-b", "1"}, {"accept", "a"}, {"content-type", "application/json"}}));

    HttpRequest form = captured();
    form.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    form.body = "a=1&b=2";
    EXPECT_EQ(PostmanTabState::fromCapturedRequest(form, form.url)->bodyType(), RequestBodyType::raw);

    r.body = QByteArray("\x89PNG\xff", 5);
    const PostmanTabRef binary = PostmanTabState::fromCapturedRequest(r, r.url);
    EXPECT_EQ(binary->body(), "");
    EXPECT_TRUE(binary->bodyOmittedAsBinary());
    EXPECT_EQ(binary->bodyType(), RequestBodyType::json);
}

} // namespace
