#include "Mapping/MapToLocalForm.h"

#include "Platform/Json.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

HttpResponse response(quint16 status, const QByteArray& body, HeaderMap headers = {}, quint64 timestamp = 5) {
    HttpResponse r;
    r.statusCode = status;
    r.statusText = "OK";
    r.version = "HTTP/1.1";
    r.headers = std::move(headers);
    r.body = body;
    r.timestamp = timestamp;
    return r;
}

TrafficEntry exchange(std::optional<HttpResponse> answer = std::nullopt, const QString& method = "get",
                      const QByteArray& requestBody = {}) {
    TrafficEntry e;
    e.id = "e1";
    e.host = "api.example.test";
    e.scheme = "https";
    e.request.method = method;
    e.request.url = "https://api.example.test/v1/users?page=2";
    e.request.path = "/v1/users";
    e.request.body = requestBody;
    e.response = std::move(answer);
    return e;
}

RequestMapping storedRule() {
    RequestMapping m;
    m.id = "stored-id";
    m.name = "Users";
    m.method = "patch";
    m.url = "https://api.example.test/v1/users";
    m.path = "/v1/users";
    m.host = "api.example.test";
    m.includeSubpaths = true;
    m.isEnabled = false;
    m.statusCode = 418;
    m.contentType = "text/plain";
    m.responseBody = "stored body";
    m.responseFilePath = "/tmp/mock.json";
    m.bodyPattern = "needle";
    m.createdAt = 12.5;
    return m;
}

MapToLocalForm form(TrafficEntry entry, std::optional<RequestMapping> existing = std::nullopt,
                    std::optional<HttpResponse> explicitCapture = std::nullopt, bool paused = false) {
    return MapToLocalForm({std::move(entry), std::move(existing), std::move(explicitCapture), paused});
}

struct FormView {
    QString status, type, body;
    std::optional<QString> file;
    MockResponseSource source;
};

FormView responseHalf(const MapToLocalForm& f) {
    return {f.statusCode, f.contentType, f.mockResponseText, f.selectedFilePath, f.selectedOption};
}

} // namespace

TEST(MapToLocalForm, InitialFormPerPresenter) {
    const QByteArray json = R"({"b":1,"a":2})";
    const HeaderMap jsonType{{"content-type", "application/json"}};
    struct Case {
        const char* name;
        MapToLocalForm form;
        FormView expected;
    };
    const QString pretty = "{\n  \"a\": 2,\n  \"b\": 1\n}";
    Case cases[] = {
        {"captured 404, no rule",
         form(exchange(response(404, json, jsonType))),
         {"404", "application/json", pretty, std::nullopt, MockResponseSource::inlineBody}},
        {"no response yet",
         form(exchange()),
         {"200", "application/json", "", std::nullopt, MockResponseSource::inlineBody}},
        {"status 0 counts as no response",
         form(exchange(response(0, "x"))),
         {"200", "application/json", "", std::nullopt, MockResponseSource::inlineBody}},
        {"stored file rule, no capture",
         form(exchange(), storedRule()),
         {"418", "text/plain", "stored body", QString("/tmp/mock.json"), MockResponseSource::localFile}},
        {"a capture wins over the stored rule",
         form(exchange(response(201, "done")), storedRule()),
         {"201", "application/json", "done", std::nullopt, MockResponseSource::inlineBody}},
        {"paused response, whatever its status",
         form(exchange(), storedRule(), response(0, "paused"), true),
         {"0", "application/json", "paused", std::nullopt, MockResponseSource::inlineBody}},
    };
    for (const auto& c : cases) {
        const FormView got = responseHalf(c.form);
        EXPECT_EQ(got.status, c.expected.status) << c.name;
        EXPECT_EQ(got.type, c.expected.type) << c.name;
        EXPECT_EQ(got.body, c.expected.body) << c.name;
        EXPECT_EQ(got.file, c.expected.file) << c.name;
        EXPECT_EQ(got.source, c.expected.source) << c.name;
    }

    const MapToLocalForm fresh = form(exchange());
    EXPECT_EQ(fresh.ruleName, "Untitled");
    EXPECT_EQ(fresh.matchURL, "https://api.example.test/v1/users?page=2");
    EXPECT_EQ(fresh.httpMethod, "GET");
    EXPECT_TRUE(fresh.mappingEnabled);
    EXPECT_EQ(fresh.bodyPattern, "");
    EXPECT_EQ(fresh.sourceStatusText(), "Inline body is empty");
    EXPECT_FALSE(fresh.sourceStatusIsReady());

    const MapToLocalForm edited = form(exchange(), storedRule());
    EXPECT_EQ(edited.ruleName, "Users");
    EXPECT_EQ(edited.httpMethod, "PATCH");
    EXPECT_FALSE(edited.mappingEnabled);
    EXPECT_TRUE(edited.includeSubpaths);
    EXPECT_EQ(edited.bodyPattern, "needle");
    EXPECT_EQ(edited.sourceStatusText(), "Local file \u00B7 /tmp/mock.json");

    const MapToLocalForm graphQL =
        form(exchange(std::nullopt, "POST", R"({"query":"q","operationName": "GetUser"})"));
    EXPECT_EQ(graphQL.bodyPattern, R"("operationName":"GetUser")");
}

TEST(MapToLocalForm, MethodOptionsAndStatusLine) {
    MapToLocalForm f = form(exchange());
    EXPECT_EQ(f.methodOptions(),
              (QStringList{"CONNECT", "DELETE", "GET", "HEAD", "OPTIONS", "PATCH", "POST", "PUT"}));
    f.httpMethod = "purge";
    EXPECT_EQ(f.methodOptions(),
              (QStringList{"CONNECT", "DELETE", "GET", "HEAD", "OPTIONS", "PATCH", "POST", "PURGE", "PUT"}));

    const struct {
        QString text;
        QString status;
    } lines[] = {
        {"x", "Inline body \u00B7 1 characters"},
        {"\U0001F600", "Inline body \u00B7 1 characters"},
        {"e\u0301x", "Inline body \u00B7 2 characters"},
        {"  ", "Inline body \u00B7 2 characters"},
    };
    for (const auto& line : lines) {
        f.setMockResponseText(line.text);
        EXPECT_EQ(f.sourceStatusText(), line.status) << line.text.toStdString();
        EXPECT_TRUE(f.sourceStatusIsReady());
    }
    f.selectedOption = MockResponseSource::localFile;
    EXPECT_EQ(f.sourceStatusText(), "Choose a local file for the mock body");
    EXPECT_FALSE(f.canSave());
}

TEST(MapToLocalForm, TypographicQuotesAreStraightened) {
    MapToLocalForm f = form(exchange());
    f.setMockResponseText(QString::fromUtf8("{\u201Cname\u201D: \u2018it\u2019s\u2019}"));
    EXPECT_EQ(f.mockResponseText, "{\"name\": 'it's'}");
}

TEST(MapToLocalForm, ParsesStatusCodesAsWholeNumbers) {
    const struct {
        QString text;
        std::optional<qint64> value;
    } cases[] = {
        {"200", 200},
        {"+201", 201},
        {"-1", -1},
        {" 200", std::nullopt},
        {"200 ", std::nullopt},
        {"2x0", std::nullopt},
        {"200.0", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MapToLocalForm::parseStatusCode(c.text), c.value) << c.text.toStdString();
    }
}

TEST(MapToLocalForm, SaveKeepsStatusCodesThatCanBeSent) {
    const struct {
        QString typed;
        std::optional<qint64> saved;
    } cases[] = {{"100", 100},         {"+201", 201},          {"999", 999},
                 {"99", std::nullopt}, {"1000", std::nullopt}, {"-1", std::nullopt},
                 {"0", std::nullopt},  {" ", std::nullopt},    {"abc", std::nullopt}};
    for (const auto& c : cases) {
        MapToLocalForm f = form(exchange(response(200, "body")));
        f.statusCode = c.typed;
        ASSERT_TRUE(f.canSave()) << "Save stays enabled for any typed text";
        const auto result = f.buildMapping(std::nullopt, QDateTime::currentDateTimeUtc());
        if (c.saved) {
            ASSERT_TRUE(result.mapping) << c.typed.toStdString();
            EXPECT_EQ(result.mapping->statusCode, *c.saved);
            EXPECT_TRUE(result.problem.isEmpty());
        } else {
            EXPECT_FALSE(result.mapping) << c.typed.toStdString();
            EXPECT_EQ(result.problem, "Status code must be a whole number from 100 to 999.");
        }
    }
}

TEST(MapToLocalForm, NewRuleIdsKeepOperationsApart) {
    const struct {
        QString method, url, pattern, id;
    } cases[] = {
        {"GET", "https://a.test/x", "", QString::fromLatin1(QByteArray("GET-https://a.test/x").toBase64())},
        {"get", "https://a.test/x", "", QString::fromLatin1(QByteArray("get-https://a.test/x").toBase64())},
        {"POST", "https://a.test/graphql", "\"operationName\":\"A\"",
         QString::fromLatin1(QByteArray("POST-https://a.test/graphql-\"operationName\":\"A\"").toBase64())},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MapToLocalForm::newMappingId(c.method, c.url, c.pattern), c.id) << c.url.toStdString();
    }

    // Two GraphQL operations on one URL give two rules; the same operation saved again replaces its rule.
    auto save = [](const QString& pattern, const QString& name) {
        MapToLocalForm f = form(exchange(response(200, "{}"), "POST"));
        f.bodyPattern = "  " + pattern + "\n";
        f.ruleName = "  " + name + " ";
        return *f.buildMapping(std::nullopt, QDateTime::currentDateTimeUtc()).mapping;
    };
    const RequestMapping a = save("\"operationName\":\"A\"", "first");
    const RequestMapping b = save("\"operationName\":\"B\"", "");
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.id, save("\"operationName\":\"A\"", "again").id);
    EXPECT_EQ(a.bodyPattern, "\"operationName\":\"A\"");
    EXPECT_EQ(a.name, "first");
    EXPECT_EQ(b.name, "Untitled");
    const RequestMapping plain = save("   ", "x");
    EXPECT_FALSE(plain.bodyPattern.has_value());
    EXPECT_EQ(plain.id, MapToLocalForm::newMappingId("POST", "https://api.example.test/v1/users?page=2", ""))
        << "rules without a pattern keep the ids already stored";
}

TEST(MapToLocalForm, EditingKeepsIdAndCreationTime) {
    MapToLocalForm f = form(exchange(), storedRule());
    f.matchURL = "https://other.example.test/changed";
    f.httpMethod = "DELETE";
    auto result = f.buildMapping(MapToLocalForm::FileRead{QString("from file"), false},
                                 QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(result.mapping);
    EXPECT_EQ(result.mapping->id, "stored-id");
    EXPECT_EQ(result.mapping->createdAt, 12.5);
    EXPECT_TRUE(result.mapping->includeSubpaths) << "no control changes sub-paths";
    EXPECT_EQ(result.mapping->path, "/changed");
    EXPECT_EQ(result.mapping->host, "other.example.test");
    EXPECT_EQ(result.mapping->responseBody, "from file");
    EXPECT_EQ(result.mapping->responseFilePath, "/tmp/mock.json");
}

TEST(MapToLocalForm, LocalFileAtSave) {
    const struct {
        const char* name;
        std::optional<MapToLocalForm::FileRead> read;
        QString inlineText;
        std::optional<QString> body;
        QString problem;
    } cases[] = {
        {"readable file", MapToLocalForm::FileRead{QString("file text"), false}, "inline",
         QString("file text"), ""},
        {"unreadable, inline text kept", MapToLocalForm::FileRead{std::nullopt, false}, "inline",
         QString("inline"), ""},
        {"unreadable, nothing inline", MapToLocalForm::FileRead{std::nullopt, false}, "", std::nullopt,
         "The file could not be read as UTF-8 text."},
        {"too large", MapToLocalForm::FileRead{std::nullopt, true}, "inline", std::nullopt,
         "The file is larger than 16 MB and was not read."},
    };
    for (const auto& c : cases) {
        MapToLocalForm f = form(exchange());
        f.selectedOption = MockResponseSource::localFile;
        f.selectedFilePath = "/data/mock.json";
        f.mockResponseText = c.inlineText;
        const auto result = f.buildMapping(c.read, QDateTime::currentDateTimeUtc());
        EXPECT_EQ(result.problem, c.problem) << c.name;
        if (c.body) {
            ASSERT_TRUE(result.mapping) << c.name;
            EXPECT_EQ(result.mapping->responseBody, c.body) << c.name;
            EXPECT_EQ(result.mapping->responseFilePath, "/data/mock.json") << c.name;
        } else {
            EXPECT_FALSE(result.mapping) << c.name;
        }
    }
}

TEST(MapToLocalForm, SplitsTheMatchUrl) {
    const struct {
        QString typed;
        QString url, path, host;
    } cases[] = {
        {"  https://api.example.test  ", "https://api.example.test", "/", "api.example.test"},
        {"https://x.example.test/a%20b/c?q=1", "https://x.example.test/a%20b/c?q=1", "/a b/c",
         "x.example.test"},
        {"api.example.test/v1", "api.example.test/v1", "/v1/users", "api.example.test"},
        {"", "", "/v1/users", "api.example.test"},
        {"/just/a/path", "/just/a/path", "/v1/users", "api.example.test"},
    };
    for (const auto& c : cases) {
        MapToLocalForm f = form(exchange());
        f.matchURL = c.typed;
        const auto parts = f.splitMatchURL();
        EXPECT_EQ(parts.url, c.url) << c.typed.toStdString();
        EXPECT_EQ(parts.path, c.path) << c.typed.toStdString();
        EXPECT_EQ(parts.host, c.host) << c.typed.toStdString();
    }
}

TEST(MapToLocalForm, MockResponsesAndReasonPhrases) {
    MapToLocalForm f = form(exchange(), std::nullopt, std::nullopt, true);
    f.contentType = "application/json";
    const auto mock = f.makeMockResponse(204, "");
    ASSERT_TRUE(mock);
    EXPECT_EQ(mock->statusCode, 204);
    EXPECT_EQ(mock->statusText, "No Content");
    EXPECT_EQ(mock->version, "HTTP/1.1");
    EXPECT_TRUE(mock->body.isEmpty());
    EXPECT_EQ(mock->headers, (HeaderMap{{"content-type", "application/json"}}));
    EXPECT_GT(mock->timestamp, 1600000000000ull);
    f.contentType = "   ";
    EXPECT_TRUE(f.makeMockResponse(200, "é")->headers.isEmpty());
    EXPECT_EQ(f.makeMockResponse(200, "é")->body, QByteArray("\xc3\xa9"));
    EXPECT_FALSE(f.makeMockResponse(-1, "x"));
    EXPECT_FALSE(f.makeMockResponse(65536, "x"));

    const std::pair<qint64, const char*> phrases[] = {{201, "Created"},
                                                      {204, "No Content"},
                                                      {304, "Not Modified"},
                                                      {400, "Bad Request"},
                                                      {401, "Unauthorized"},
                                                      {403, "Forbidden"},
                                                      {404, "Not Found"},
                                                      {500, "Internal Server Error"},
                                                      {502, "Bad Gateway"},
                                                      {503, "Service Unavailable"},
                                                      {999, "Breakpoint Cancelled"},
                                                      {200, "OK"},
                                                      {302, "Found"},
                                                      {402, "Payment Required"},
                                                      {501, "Not Implemented"},
                                                      {299, "OK"},
                                                      {1000, "OK"}};
    for (const auto& [code, phrase] : phrases) {
        EXPECT_EQ(MapToLocalForm::statusReasonPhrase(code), phrase) << code;
    }
}

TEST(MapToLocalForm, PausedResponseModeHandsBackTheMockOnlyWhenEnabled) {
    MapToLocalForm f =
        form(exchange(), std::nullopt, response(200, "{}", {{"Content-Type", "text/x"}}), true);
    f.setMockResponseText("patched");
    auto saved = f.buildMapping(std::nullopt, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(saved.mockResponse);
    EXPECT_EQ(saved.mockResponse->body, "patched");
    EXPECT_EQ(saved.mockResponse->headers.value("content-type"), "text/x");
    f.mappingEnabled = false;
    saved = f.buildMapping(std::nullopt, QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(saved.mapping) << "the rule is stored either way";
    EXPECT_FALSE(saved.mockResponse);
}

TEST(MapToLocalForm, ResponseFormOfACapture) {
    const QByteArray bigJson = "[" + QByteArray(524288, ' ') + "1]";
    QByteArray bigBinary(524289, 'a');
    bigBinary[10] = char(0xff);
    const struct {
        const char* name;
        HttpResponse response;
        QString type;
        QString body;
    } cases[] = {
        {"capitalised header is not looked up", response(200, "x", {{"CONTENT-TYPE", "text/html"}}),
         "application/json", "x"},
        {"exact lower-case header", response(200, "x", {{"content-type", " text/html "}}), "text/html", "x"},
        {"Content-Type spelling", response(200, "x", {{"Content-Type", "text/css"}}), "text/css", "x"},
        {"blank type", response(200, "x", {{"content-type", "  "}}), "application/octet-stream", "x"},
        {"over 512 KiB of JSON stays raw", response(200, bigJson), "application/json",
         QString::fromLatin1(bigJson)},
        {"over 512 KiB not UTF-8", response(200, bigBinary), "application/json", ""},
        {"ten binary bytes", response(200, QByteArray(10, char(0xfe))), "application/json",
         "[Binary data: 10 bytes]"},
        {"no body", response(304, ""), "application/json", ""},
    };
    for (const auto& c : cases) {
        const MockResponseForm f = MapToLocalForm::responseFormFromCapture(c.response);
        EXPECT_EQ(f.contentType, c.type) << c.name;
        EXPECT_EQ(f.bodyText, c.body) << c.name;
        EXPECT_EQ(f.source, MockResponseSource::inlineBody) << c.name;
        EXPECT_FALSE(f.filePath) << c.name;
    }
}

TEST(MapToLocalForm, FingerprintsAndGraphQLPatterns) {
    EXPECT_EQ(MapToLocalForm::captureFingerprint(exchange()), "none");
    EXPECT_EQ(MapToLocalForm::captureFingerprint(exchange(response(200, "", {}, 5))), "200|0|5");
    EXPECT_EQ(MapToLocalForm::captureFingerprint(exchange(response(404, "abc", {}, 77))), "404|3|77");

    const struct {
        QByteArray body;
        QString pattern;
    } cases[] = {
        {R"({"operationName": "GetUser","query":"{ me }"})", R"("operationName":"GetUser")"},
        {R"({"operationName"  :  "A"})", R"("operationName":"A")"},
        {R"({"operationName":null})", ""},
        {"", ""},
        {QByteArray("\xff\"operationName\":\"A\"", 20), ""},
        {R"({"query":"{ me }"})", ""},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        request.body = c.body;
        EXPECT_EQ(MapToLocalForm::graphQLOperationBodyPattern(request), c.pattern) << c.body.toStdString();
    }
}

TEST(MapToLocalForm, RefillsFromEachNewCaptureOnce) {
    // Inline source: a new capture replaces status, type and text.
    MapToLocalForm inlineForm = form(exchange());
    inlineForm.setMockResponseText("typed");
    TrafficEntry captured = exchange(response(500, "boom", {{"content-type", "text/plain"}}, 9));
    EXPECT_TRUE(inlineForm.syncFormFromCapture(captured));
    EXPECT_EQ(inlineForm.statusCode, "500");
    EXPECT_EQ(inlineForm.contentType, "text/plain");
    EXPECT_EQ(inlineForm.mockResponseText, "boom");
    inlineForm.setMockResponseText("edited after");
    EXPECT_FALSE(inlineForm.syncFormFromCapture(captured)) << "the same capture is applied once";
    EXPECT_EQ(inlineForm.mockResponseText, "edited after");

    // Local file with text: only status and type follow.
    MapToLocalForm fileForm = form(exchange(), storedRule());
    EXPECT_TRUE(fileForm.syncFormFromCapture(captured));
    EXPECT_EQ(fileForm.statusCode, "500");
    EXPECT_EQ(fileForm.selectedOption, MockResponseSource::localFile);
    EXPECT_EQ(fileForm.mockResponseText, "stored body");
    EXPECT_EQ(fileForm.selectedFilePath, "/tmp/mock.json");

    // A paused response is never refilled.
    MapToLocalForm paused = form(exchange(), std::nullopt, response(200, "p"), true);
    EXPECT_FALSE(paused.syncFormFromCapture(captured));
    EXPECT_FALSE(paused.wantsHydration());
}

TEST(MapToLocalForm, HydrationMergesTheCoresCopy) {
    MapToLocalForm f = form(exchange(std::nullopt, "POST", "req"));
    EXPECT_FALSE(f.applyHydration(std::nullopt));
    TrafficEntry fromCore =
        exchange(response(200, R"({"ok":true})", {{"content-type", "application/json"}}, 3), "POST", "");
    EXPECT_TRUE(f.applyHydration(fromCore));
    ASSERT_TRUE(f.hydratedEntry);
    EXPECT_EQ(f.hydratedEntry->request.body, "req") << "the sheet's request body stays";
    EXPECT_EQ(f.mockResponseText, "{\n  \"ok\": true\n}");
    EXPECT_FALSE(f.wantsHydration()) << "a response body ends the reads";
}

// A row's copy of an exchange carries no bodies; a new rule still gets the operation its request names once
// the core's full copy arrives, and nothing the form already holds is replaced.
TEST(MapToLocalForm, HydrationNamesTheOperationOfARowWithoutBodies) {
    const QByteArray getUser = R"({"operationName": "GetUser","query":"query GetUser { me { id } }"})";
    const QByteArray listOrders = R"({"operationName":"ListOrders","query":"{ orders { id } }"})";
    const struct {
        const char* what;
        std::optional<RequestMapping> existing;
        QByteArray rowBody;
        QString typed; // the pattern field before the core answers; "-" leaves it alone
        QByteArray coreBody;
        QString pattern;
        bool changed;
    } cases[] = {
        {"row without a body", std::nullopt, "", "-", getUser, R"("operationName":"GetUser")", true},
        {"not GraphQL", std::nullopt, "", "-", "a=1&b=2", "", false},
        {"typed before the answer", std::nullopt, "", "mine", getUser, "mine", false},
        {"row with its body", std::nullopt, listOrders, "-", getUser, R"("operationName":"ListOrders")", false},
        {"an existing rule", storedRule(), "", "-", getUser, "needle", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MapToLocalForm f = form(exchange(std::nullopt, "POST", c.rowBody), c.existing);
        if (c.typed != "-") {
            f.bodyPattern = c.typed;
        }
        EXPECT_EQ(f.applyHydration(exchange(std::nullopt, "POST", c.coreBody)), c.changed);
        EXPECT_EQ(f.bodyPattern, c.pattern);
        // A later pass never overwrites what the user made of the pattern.
        f.bodyPattern = "edited";
        f.applyHydration(exchange(std::nullopt, "POST", c.coreBody));
        EXPECT_EQ(f.bodyPattern, "edited");
    }
}
