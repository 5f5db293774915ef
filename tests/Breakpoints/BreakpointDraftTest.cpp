#include "Breakpoints/BreakpointDraft.h"

#include "BodyPreview/RequestBodyPresentation.h"
#include "codec/tests/Fixtures.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace BreakpointDrafts;

namespace {

HttpResponse response(quint16 code, const QString& text, HeaderMap headers, const QByteArray& body) {
    HttpResponse r;
    r.statusCode = code;
    r.statusText = text;
    r.version = QStringLiteral("HTTP/1.1");
    r.headers = std::move(headers);
    r.body = body;
    r.timestamp = 42;
    return r;
}

HttpRequest request(const QString& method, const QString& url, HeaderMap headers = {},
                    const QByteArray& body = {}) {
    HttpRequest r;
    r.method = method;
    r.url = url;
    r.path = QUrl(url).path();
    r.version = QStringLiteral("HTTP/1.1");
    r.headers = std::move(headers);
    r.body = body;
    r.timestamp = 7;
    return r;
}

BreakpointState paused(BreakpointState::BreakpointStage stage, std::optional<HttpRequest> original = {},
                       std::optional<HttpResponse> originalResponse = {}) {
    BreakpointState state;
    state.id = QStringLiteral("p1");
    state.entryId = QStringLiteral("e9");
    state.stage = stage;
    state.originalRequest = std::move(original);
    state.originalResponse = std::move(originalResponse);
    return state;
}

} // namespace

TEST(BreakpointRawResponse, StatusLinesHeadersAndBodyParse) {
    struct Case {
        const char* name;
        QString text;
        std::optional<quint16> code;
        QString reason;
        HeaderMap headers;
        QString body;
    };
    const Case cases[] = {
        {"full response",
         "HTTP/1.1 201 Created\nX-A: 1\nContent-Type: text/plain\n\nhello\n\nworld",
         201,
         "Created",
         {{"X-A", "1"}, {"Content-Type", "text/plain"}},
         "hello\n\nworld"},
        {"CR LF line ends",
         "HTTP/1.1 201 Created\r\nX-A: 1\r\n\r\nhello\r\nworld",
         201,
         "Created",
         {{"X-A", "1"}},
         "hello\nworld"},
        {"lone CR stays", "HTTP/1.1 200 OK\n\na\rb", 200, "OK", {}, "a\rb"},
        {"no version", "404 Not Found", 404, "Not Found", {}, ""},
        {"lower-case version is no version", "http/1.1 200 OK", std::nullopt, "200 OK", {}, ""},
        {"non-numeric code", "HTTP/1.1 abc", std::nullopt, "", {}, ""},
        {"non-numeric code keeps its reason", "HTTP/1.1 abc Def", std::nullopt, "Def", {}, ""},
        {"code above 65535", "HTTP/1.1 70000 Big", std::nullopt, "Big", {}, ""},
        {"65535 is the largest", "HTTP/1.1 65535 Max", 65535, "Max", {}, ""},
        {"plus sign", "HTTP/1.1 +201 Created", 201, "Created", {}, ""},
        {"minus zero", "HTTP/1.1 -0 Zero", 0, "Zero", {}, ""},
        {"minus one", "HTTP/1.1 -1 Neg", std::nullopt, "Neg", {}, ""},
        {"only a version", "HTTP/1.1", std::nullopt, "", {}, ""},
        {"spaces before the code", "HTTP/1.1   200  Two  spaces", 200, " Two  spaces", {}, ""},
        {"a tab does not cut", "HTTP/1.1\t200 OK", std::nullopt, "", {}, ""},
        {"empty text", "", std::nullopt, "", {}, ""},
        {"line without colon starts the body",
         "HTTP/1.1 200 OK\nnot a header\nX-A: 1",
         200,
         "OK",
         {},
         "not a header\nX-A: 1"},
        {"later header wins, case tells apart",
         "HTTP/1.1 200 OK\nX-A: 1\nX-A:  2 \nx-a: 3\n\n",
         200,
         "OK",
         {{"X-A", "2"}, {"x-a", "3"}},
         ""},
        {"header with empty name skipped", "HTTP/1.1 200 OK\n: v\nK: a:b\n\n", 200, "OK", {{"K", "a:b"}}, ""},
    };
    for (const Case& c : cases) {
        const ParsedRawResponse parsed = parseRawResponse(c.text);
        EXPECT_EQ(parsed.statusCode, c.code) << c.name;
        EXPECT_EQ(parsed.reasonPhrase, c.reason) << c.name;
        EXPECT_EQ(parsed.headers, c.headers) << c.name;
        EXPECT_EQ(parsed.bodyText, c.body) << c.name;
    }
}

TEST(BreakpointRawResponse, RawTextIsWrittenInHeaderOrderAndReadsBack) {
    const HttpResponse withHeaders =
        response(201, "Created", {{"b-second", "2"}, {"A-first", "1"}, {"Content-Type", "text/plain"}},
                 "hello\nworld");
    const QString raw = rawResponseText(withHeaders);
    EXPECT_EQ(raw, "HTTP/1.1 201 Created\nA-first: 1\nb-second: 2\nContent-Type: text/plain\n\nhello\nworld");
    for (const QString& text : {raw, QString(raw).replace("\n", "\r\n")}) {
        const ParsedRawResponse parsed = parseRawResponse(text);
        EXPECT_EQ(parsed.statusCode, 201);
        EXPECT_EQ(parsed.reasonPhrase, "Created");
        EXPECT_EQ(parsed.headers, withHeaders.headers);
        EXPECT_EQ(parsed.bodyText, "hello\nworld");
    }

    const HttpResponse bare = response(200, "OK", {}, "\nbody after a blank line");
    EXPECT_EQ(rawResponseText(bare), "HTTP/1.1 200 OK\n\n\nbody after a blank line");
    EXPECT_EQ(parseRawResponse(rawResponseText(bare)).bodyText, "\nbody after a blank line");

    struct Version {
        const char* version;
        const char* written;
    };
    for (const Version v : {Version{"1.1", "HTTP/1.1 200 OK\n\n"}, Version{"http/2", "http/2 200 OK\n\n"},
                            Version{"", "HTTP/ 200 OK\n\n"}}) {
        HttpResponse r = response(200, "OK", {}, {});
        r.version = v.version;
        EXPECT_EQ(rawResponseText(r), v.written) << v.version;
    }
    EXPECT_EQ(rawResponseText(std::nullopt), "");
    EXPECT_EQ(headerLinesText(std::nullopt), "");
}

TEST(BreakpointRawResponse, ResponseFromRawTextFallsBackToTheBase) {
    const HttpResponse base = response(500, "Oops", {{"X-Base", "1"}}, "old");
    struct Case {
        const char* name;
        QString text;
        quint16 code;
        QString statusText;
        HeaderMap headers;
        QByteArray body;
    };
    const Case cases[] = {
        {"everything from the text",
         "HTTP/1.1 201 Made\nX-New: 2\n\nnew",
         201,
         "Made",
         {{"X-New", "2"}},
         "new"},
        {"unreadable status keeps the base code",
         "HTTP/1.1 abc\n\nnew",
         500,
         "Internal Server Error",
         {{"X-Base", "1"}},
         "new"},
        {"no reason takes the standard phrase", "HTTP/1.1 404\n\n", 404, "Not Found", {{"X-Base", "1"}}, ""},
        {"empty text", "", 500, "Internal Server Error", {{"X-Base", "1"}}, ""},
    };
    for (const Case& c : cases) {
        const HttpResponse r = responseFromRawText(c.text, base);
        EXPECT_EQ(r.statusCode, c.code) << c.name;
        EXPECT_EQ(r.statusText, c.statusText) << c.name;
        EXPECT_EQ(r.headers, c.headers) << c.name;
        EXPECT_EQ(r.body, c.body) << c.name;
        EXPECT_EQ(r.version, "HTTP/1.1") << c.name;
        EXPECT_EQ(r.timestamp, 42u) << c.name;
    }
}

TEST(BreakpointPreparedResponse, NormalisesStatusFramingAndContentType) {
    struct Case {
        const char* name;
        HttpResponse in;
        quint16 code;
        QString statusText;
        HeaderMap headers;
    };
    const Case cases[] = {
        {"204 with a body", response(204, "", {}, "x"), 200, "OK", {{"content-length", "1"}}},
        {"204 without a body", response(204, "", {}, ""), 204, "No Content", {}},
        {"304 with a body",
         response(304, "Not Modified", {}, "x"),
         200,
         "Not Modified",
         {{"content-length", "1"}}},
        {"101 with a body", response(101, "", {}, "ab"), 200, "OK", {{"content-length", "2"}}},
        {"199 with a body", response(199, "", {}, "ab"), 200, "OK", {{"content-length", "2"}}},
        {"201 keeps its code", response(201, "", {}, "ab"), 201, "Created", {{"content-length", "2"}}},
        {"404 keeps its code",
         response(404, "Gone Fishing", {}, "ab"),
         404,
         "Gone Fishing",
         {{"content-length", "2"}}},
        {"typeless JSON is labelled",
         response(200, "OK", {}, "{\"a\":1}"),
         200,
         "OK",
         {{"content-type", "application/json"}, {"content-length", "7"}}},
        {"a content type in capitals is kept alone",
         response(200, "OK", {{"CONTENT-TYPE", "text/plain"}}, "{\"a\":1}"),
         200,
         "OK",
         {{"CONTENT-TYPE", "text/plain"}, {"content-length", "7"}}},
        {"typeless text is not labelled",
         response(200, "OK", {}, "hello"),
         200,
         "OK",
         {{"content-length", "5"}}},
        {"framing headers go in any spelling",
         response(200, "OK",
                  {{"Content-Length", "99"},
                   {"TRANSFER-ENCODING", "chunked"},
                   {"content-Encoding", "gzip"},
                   {"X-Keep", "1"}},
                  "abc"),
         200,
         "OK",
         {{"X-Keep", "1"}, {"content-length", "3"}}},
        {"framing headers go without a body too",
         response(204, "", {{"Content-Length", "0"}, {"Content-Encoding", "br"}}, ""),
         204,
         "No Content",
         {}},
    };
    for (const Case& c : cases) {
        const HttpResponse r = preparedResponse(c.in);
        EXPECT_EQ(r.statusCode, c.code) << c.name;
        EXPECT_EQ(r.statusText, c.statusText) << c.name;
        EXPECT_EQ(r.headers, c.headers) << c.name;
        EXPECT_EQ(r.body, c.in.body) << c.name;
        EXPECT_EQ(r.timestamp, c.in.timestamp) << c.name;
    }
}

TEST(BreakpointDraftBodies, JsonDetection) {
    struct Case {
        const char* name;
        HeaderMap headers;
        QString text;
        bool json;
    };
    const Case cases[] = {
        {"content-type json", {{"content-type", "application/problem+JSON"}}, "x", true},
        {"Content-Type json", {{"Content-Type", "application/json"}}, "x", true},
        {"other spelling not looked up", {{"CONTENT-TYPE", "application/json"}}, "x", false},
        {"object after spaces and tabs", {}, " \t{\"a\":1}", true},
        {"array", {}, "[1]", true},
        {"object after a line break", {}, "\n{\"a\":1}", false},
        {"plain text", {}, "a=1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isJSONBody(request("POST", "https://a.example.test/", c.headers), c.text), c.json)
            << c.name;
    }
}

TEST(BreakpointDraftBuilding, RequestAndResponseChoices) {
    const HttpRequest original = request("POST", "https://a.example.test/original");
    const HttpRequest modified = request("PUT", "https://a.example.test/modified");
    BreakpointState both = paused(BreakpointState::BreakpointStage::request, original);
    both.modifiedRequest = modified;
    EXPECT_EQ(BreakpointDraft::init(both, std::nullopt).request, original);

    TrafficEntry entry;
    entry.id = "e9";
    entry.request = request("GET", "https://a.example.test/from-entry");
    entry.response = response(404, "Not Found", {}, {});
    const BreakpointDraft fromEntry =
        BreakpointDraft::init(paused(BreakpointState::BreakpointStage::request), entry);
    EXPECT_EQ(fromEntry.request.url, "https://a.example.test/from-entry");
    ASSERT_TRUE(fromEntry.response);
    EXPECT_EQ(fromEntry.responseStatusCodeText, "404");

    const BreakpointDraft unknown =
        BreakpointDraft::init(paused(BreakpointState::BreakpointStage::request), std::nullopt);
    EXPECT_EQ(unknown.request.method, "GET");
    EXPECT_TRUE(unknown.request.url.startsWith("https://"));
    EXPECT_TRUE(unknown.request.url.endsWith("/e9"));
    EXPECT_EQ(unknown.request.path, "/");
    EXPECT_EQ(unknown.request.version, "HTTP/1.1");
    EXPECT_FALSE(unknown.response);
    EXPECT_EQ(unknown.responseStatusCodeText, "200");
    EXPECT_EQ(unknown.responseRawText, "");

    const BreakpointDraft placeholder =
        BreakpointDraft::init(paused(BreakpointState::BreakpointStage::response), std::nullopt);
    ASSERT_TRUE(placeholder.response);
    EXPECT_EQ(placeholder.response->statusCode, 200);
    EXPECT_EQ(placeholder.response->statusText, "OK");
    EXPECT_EQ(placeholder.response->version, "HTTP/1.1");
    EXPECT_TRUE(placeholder.response->headers.isEmpty());
    EXPECT_EQ(placeholder.responseRawText, "HTTP/1.1 200 OK\n\n");
}

TEST(BreakpointDraftBuilding, JsonRequestBodiesArePrettyPrintedOnlyForShow) {
    const QByteArray body = " {\"b\":1,\"a\":2}";
    const BreakpointDraft spaced =
        BreakpointDraft::init(paused(BreakpointState::BreakpointStage::request,
                                     request("POST", "https://a.example.test/", {}, body)),
                              std::nullopt);
    EXPECT_EQ(spaced.requestBodyText, prettyPrintedJSONString(QString::fromUtf8(body)));
    EXPECT_NE(spaced.requestBodyText, QString::fromUtf8(body));
    // The paused bytes are what Execute sends while the text is untouched.
    EXPECT_EQ(spaced.request.body, body);

    const QByteArray afterBreak = "\n{\"b\":1,\"a\":2}";
    const BreakpointDraft plain =
        BreakpointDraft::init(paused(BreakpointState::BreakpointStage::request,
                                     request("POST", "https://a.example.test/", {}, afterBreak)),
                              std::nullopt);
    EXPECT_EQ(plain.requestBodyText, QString::fromUtf8(afterBreak));
    const BreakpointDraft typed =
        BreakpointDraft::init(paused(BreakpointState::BreakpointStage::request,
                                     request("POST", "https://a.example.test/",
                                             {{"content-type", "application/json"}}, afterBreak)),
                              std::nullopt);
    EXPECT_EQ(typed.requestBodyText, prettyPrintedJSONString(QString::fromUtf8(afterBreak)));
}

TEST(BreakpointDraftBuilding, UneditedBodiesKeepTheirBytes) {
    // Not valid UTF-8: its display text has replacement characters and must never be sent.
    const QByteArray binary("ab\xff\xfe\x00z", 6);
    BreakpointDraft draft =
        BreakpointDraft::init(paused(BreakpointState::BreakpointStage::request,
                                     request("POST", "https://a.example.test/", {}, binary)),
                              std::nullopt);
    EXPECT_TRUE(draft.requestBodyText.contains(QChar(0xFFFD)));
    EXPECT_EQ(draft.request.body, binary);
    EXPECT_EQ(draft.requestBodyBytes(draft.requestBodyText), binary);
    EXPECT_EQ(draft.requestBodyBytes("edited"), QByteArray("edited"));

    const std::string json = R"({"greeting":"hello"})";
    const QByteArray gzipped = QByteArray::fromStdString(fixtures::gzip(json));
    const HttpResponse compressed = response(
        200, "OK",
        {{"Content-Encoding", "gzip"}, {"Content-Type", "application/json"}, {"Content-Length", "31"}},
        gzipped);
    draft = BreakpointDraft::init(paused(BreakpointState::BreakpointStage::response, {}, compressed),
                                  std::nullopt);
    EXPECT_TRUE(draft.responseBodyText.contains("hello")) << draft.responseBodyText.toStdString();
    ASSERT_TRUE(draft.response);
    EXPECT_EQ(draft.response->body, gzipped);

    // Unedited: the raw text read back still stands for the compressed bytes, sent with their encoding.
    const ParsedRawResponse parsed = parseRawResponse(draft.responseRawText);
    const HttpResponse unedited = draft.withResponseBodyText(
        responseFromRawText(draft.responseRawText, *draft.response), parsed.bodyText);
    const HttpResponse sent = draft.outgoingResponse(unedited);
    EXPECT_EQ(sent.body, gzipped);
    EXPECT_EQ(sent.headers.value("Content-Encoding"), "gzip");
    EXPECT_EQ(sent.headers.value("content-length"), QString::number(gzipped.size()));
    EXPECT_FALSE(sent.headers.contains("Content-Length"));

    // Edited: the text's UTF-8, decoded, without the encoding.
    const HttpResponse edited =
        draft.outgoingResponse(draft.withResponseBodyText(*draft.response, "{\"greeting\":\"hi\"}"));
    EXPECT_EQ(edited.body, QByteArray("{\"greeting\":\"hi\"}"));
    EXPECT_FALSE(edited.headers.contains("Content-Encoding"));
    EXPECT_EQ(edited.headers.value("content-length"), "17");
}

TEST(BreakpointDraftBuilding, PruneKeepsOnlyListedIds) {
    QHash<QString, BreakpointDraft> cache;
    cache.insert("p1", {});
    cache.insert("p2", {});
    cache.insert("p3", {});
    const auto pruned = pruneCache(cache, {"p1", "p3", "p9"});
    EXPECT_EQ(QSet<QString>(pruned.keyBegin(), pruned.keyEnd()), (QSet<QString>{"p1", "p3"}));
}
