#include "TrafficFixtures.h"

#include "Inspector/InspectorHelpers.h"
#include "Inspector/RawPreviewText.h"
#include "Inspector/TrafficDetailBreakpointEditing.h"

#include <gtest/gtest.h>

namespace {

TEST(ReasonPhrase, KnownCodesAndStatus) {
    const std::vector<std::pair<qint64, QString>> cases = {{200, "OK"},
                                                           {204, "No Content"},
                                                           {404, "Not Found"},
                                                           {999, "Breakpoint Cancelled"},
                                                           {302, "Found"},
                                                           {299, "Status"},
                                                           {0, "Status"},
                                                           {1000, "Status"},
                                                           {-200, "Status"},
                                                           {65536 + 200, "Status"}};
    for (const auto& [code, phrase] : cases) {
        EXPECT_EQ(httpReasonPhrase(code), phrase) << code;
    }
}

TEST(StatusColour, RangesAndBreakpointCode) {
    EXPECT_EQ(statusCodeColor(199), statusCodeColor(600));
    EXPECT_EQ(statusCodeColor(0), statusCodeColor(101));
    EXPECT_EQ(statusCodeColor(999), statusCodeColor(404));
    EXPECT_EQ(statusCodeColor(299), statusCodeColor(200));
    EXPECT_EQ(statusCodeColor(300), statusCodeColor(399));
    EXPECT_NE(statusCodeColor(300), statusCodeColor(299));
    EXPECT_NE(statusCodeColor(500), statusCodeColor(499));
    EXPECT_NE(statusCodeColor(600), statusCodeColor(599));
}

TEST(JsonBodyTest, ContentTypeThenText) {
    struct Case {
        QString text;
        HeaderMap headers;
        bool json;
    };
    const std::vector<Case> cases = {
        {"word", {{"Content-Type", "application/vnd.api+json"}}, true},
        {"word", {{"content-type", "application/problem+JSON"}}, true},
        {"  \n [1]", {}, true},
        {"{}", {}, true},
        {"\"text\"", {}, false},
        {"true", {}, false},
        {"word", {{"CONTENT-TYPE", "application/json"}}, false},
        {"", {{"Content-Type", "text/json"}}, true},
        // The exact lower-case key wins even when it names no JSON type.
        {"word", {{"content-type", "text/plain"}, {"Content-Type", "application/json"}}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(looksLikeJsonBody(c.text, c.headers), c.json) << c.text.toStdString();
        EXPECT_EQ(isJsonBodyText(c.text, c.headers), c.json);
    }
}

TEST(TabsFromText, CaseSensitiveWithPaneFallbacks) {
    EXPECT_EQ(requestTabFromText("cURL"), RequestDetailTab::curl);
    EXPECT_FALSE(requestTabFromText("Curl"));
    EXPECT_FALSE(responseTabFromText("cURL"));
    for (const QString stored : {QStringLiteral("cURL"), QStringLiteral("body"), QString()}) {
        EXPECT_EQ(selectedResponseTab(stored), ResponseDetailTab::body) << stored.toStdString();
    }
    for (const QString stored : {QStringLiteral("body"), QString(), QStringLiteral("Curl")}) {
        EXPECT_EQ(selectedRequestTab(stored), RequestDetailTab::header) << stored.toStdString();
    }
    EXPECT_EQ(selectedRequestTab("cURL"), RequestDetailTab::curl);
}

TEST(DividerMaths, DragIsClampedAndContinues) {
    EXPECT_DOUBLE_EQ(dividerAfterDrag(0.5, -10000, 1000), 0.2);
    EXPECT_DOUBLE_EQ(dividerAfterDrag(0.5, 10000, 1000), 0.8);
    EXPECT_DOUBLE_EQ(dividerAfterDrag(0.5, 100, 1000), 0.6);
    const double after = dividerAfterDrag(0.5, -250, 1000);
    EXPECT_DOUBLE_EQ(dividerAfterDrag(after, 50, 1000), 0.3);
}

HttpRequest request(const QString& method, const QString& path, HeaderMap headers = {},
                    QByteArray body = {}) {
    HttpRequest r;
    r.method = method;
    r.path = path;
    r.version = QStringLiteral("HTTP/1.1");
    r.headers = headers;
    r.body = body;
    return r;
}

TEST(RequestRawText, Lines) {
    struct Case {
        HttpRequest request;
        QString host;
        QString text;
    };
    const std::vector<Case> cases = {
        {request("get", "/p"), "h", "get /p HTTP/1.1\nHost: h\n"},
        {request("GET", "/p"), "", "GET /p HTTP/1.1\nHost: \n"},
        {request("GET", "/", {{"accept", "*/*"}, {"HOST", "x"}}), "h",
         "GET / HTTP/1.1\naccept: */*\nHOST: x\n"},
        {request("GET", "/", {{"X-Id", "1"}, {"x-id", "2"}}), "h", "GET / HTTP/1.1\nHost: h\nX-Id: 1\n"},
        {request("POST", "/", {}, "abc"), "h", "POST / HTTP/1.1\nHost: h\n\nabc"},
        {request("POST", "/", {}, QByteArray("\xff\xfe", 2)), "h",
         "POST / HTTP/1.1\nHost: h\n\n[Binary data: 2 bytes]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(requestRawText(c.request, c.host), c.text);
    }
}

HttpResponse response(quint16 code, const QString& text, HeaderMap headers = {}, QByteArray body = {}) {
    HttpResponse r;
    r.statusCode = code;
    r.statusText = text;
    r.version = QStringLiteral("HTTP/2");
    r.headers = headers;
    r.body = body;
    return r;
}

TEST(ResponseRawText, StatusLineHeadersAndBody) {
    EXPECT_EQ(responseRawText(response(200, "OK", {{"x-b", "2"}, {"A", "1"}, {"a", "3"}}), std::nullopt),
              QStringLiteral("HTTP/1.1 200 OK\nA: 1\na: 3\nx-b: 2\n"));
    EXPECT_EQ(responseRawText(response(204, ""), std::nullopt), QStringLiteral("HTTP/1.1 204 \n"));
    EXPECT_EQ(
        responseRawText(response(200, "OK", {}, "x"), ShownBody{QStringLiteral("decoded"), false, false}),
        QStringLiteral("HTTP/1.1 200 OK\n\ndecoded"));
}

TEST(ResponseRawText, HexAndTruncationLimits) {
    const ShownBody binary{QString(), false, true};
    const QString head = QStringLiteral("HTTP/1.1 200 OK\n\n");
    const QString text256 = responseRawText(response(200, "OK", {}, QByteArray(256, '\x01')), binary);
    EXPECT_EQ(text256.mid(head.size()).split(' ').size(), 256);
    EXPECT_FALSE(text256.endsWith(QStringLiteral("\u2026")));
    const QString text257 = responseRawText(response(200, "OK", {}, QByteArray(257, '\x01')), binary);
    EXPECT_TRUE(text257.endsWith(QStringLiteral("01 01 \u2026")));
    EXPECT_EQ(text257.mid(head.size()).split(' ').size(), 257);

    // Each "e" plus a combining accent is one character of two code units.
    const QString accented = QStringLiteral("e\u0301");
    const QString whole = accented.repeated(32000);
    const ShownBody exact{whole, false, false};
    EXPECT_EQ(responseRawText(response(200, "OK", {}, "x"), exact), head + whole);
    const ShownBody over{whole + QStringLiteral("z"), false, false};
    EXPECT_EQ(responseRawText(response(200, "OK", {}, "x"), over),
              head + whole + QStringLiteral("\n\n\u2026 (truncated)"));
}

TEST(RequestRawText, HexPreviewWhenTheTextIsEmpty) {
    EXPECT_EQ(hexPreview(QByteArray("\x00\xab", 2), 512), QStringLiteral("00 ab"));
    EXPECT_EQ(hexPreview(QByteArray(513, '\0'), 512).count(QStringLiteral("00")), 512);
    EXPECT_TRUE(hexPreview(QByteArray(513, '\0'), 512).endsWith(QStringLiteral(" \u2026")));
}

TEST(RawPreviewChoice, TunnelAndPrompt) {
    EXPECT_TRUE(isConnectTunnelRow("connect", 200, "h:443"));
    EXPECT_FALSE(isConnectTunnelRow("connect", 200, "   "));
    EXPECT_FALSE(needsSslPrompt("https", "connect", "   ", false));
    EXPECT_TRUE(needsSslPrompt("HTTPS", "GET", "h", false));
    EXPECT_FALSE(needsSslPrompt("HTTPS", "GET", "h", true));
    EXPECT_EQ(lineNumberCount(QString()), 1);
    EXPECT_EQ(lineNumberCount(QStringLiteral("a\nb\n")), 3);
}

TEST(HeaderRows, AddHeaderNaming) {
    EXPECT_EQ(nextCustomHeaderName({}), QStringLiteral("X-Custom-Header"));
    EXPECT_EQ(nextCustomHeaderName({{"x-custom-header", ""}}), QStringLiteral("X-Custom-Header"));
    EXPECT_EQ(nextCustomHeaderName({{"X-Custom-Header", ""}}), QStringLiteral("X-Custom-Header-2"));
    EXPECT_EQ(nextCustomHeaderName({{"X-Custom-Header", ""}, {"X-Custom-Header-2", ""}}),
              QStringLiteral("X-Custom-Header-3"));
    EXPECT_EQ(nextCustomHeaderName({{"X-Custom-Header", ""}, {"X-Custom-Header-3", ""}}),
              QStringLiteral("X-Custom-Header-2"));
}

TEST(HeaderRows, SortedPairsKeepAllAndCurlHeadersDeduplicate) {
    const HeaderMap headers{{"X-Trace", "t"}, {"accept", "a"}, {"Content-Type", "c"}, {"x-trace", "u"}};
    QStringList sorted;
    for (const HeaderPair& pair : sortedResponseHeaders(headers)) {
        sorted << pair.first;
    }
    EXPECT_EQ(sorted, QStringList({"accept", "Content-Type", "X-Trace", "x-trace"}));
    QStringList request;
    for (const HeaderPair& pair : curlHeaders(::request("GET", "/", headers), "h")) {
        request << pair.first;
    }
    EXPECT_EQ(request, QStringList({"Host", "accept", "Content-Type", "X-Trace"}));
}

TEST(StatusCodeField, KeepsNumeralsParsesAsciiCodes) {
    struct Case {
        QString typed;
        QString kept;
        std::optional<quint16> code;
    };
    const std::vector<Case> cases = {
        {"2a0x4", "204", 204},
        {"70000", "70000", std::nullopt},
        {"418", "418", 418},
        {"", "", std::nullopt},
        {"abc", "", std::nullopt},
        {QStringLiteral("\u0662\u0660\u0660"), QStringLiteral("\u0662\u0660\u0660"), std::nullopt},
        {"00200", "00200", 200},
    };
    for (const Case& c : cases) {
        const StatusCodeFieldInput input = parseStatusCodeField(c.typed);
        EXPECT_EQ(input.kept, c.kept) << c.typed.toStdString();
        EXPECT_EQ(input.code, c.code) << c.typed.toStdString();
    }
}

TEST(HeaderValues, LineBreaksAndNulAreRefused) {
    EXPECT_TRUE(isValidHeaderValue(QStringLiteral("a b\tc")));
    EXPECT_FALSE(isValidHeaderValue(QStringLiteral("a\r\nX-Injected: 1")));
    EXPECT_FALSE(isValidHeaderValue(QStringLiteral("a\nb")));
    EXPECT_FALSE(isValidHeaderValue(QString(QChar(0))));
}

TEST(PausedResponseBinding, PresentOnlyWithAResponseAndKeepsTheLastOne) {
    std::optional<HttpResponse> held = response(200, "OK");
    TrafficDetailBreakpointEditing editing;
    editing.stage = TrafficDetailBreakpointEditing::Stage::response;
    editing.response.get = [&] { return held; };
    editing.response.set = [&](const std::optional<HttpResponse>& value) { held = value; };
    auto binding = pausedResponseBinding(editing);
    ASSERT_TRUE(binding);
    HttpResponse changed = binding->get();
    changed.statusCode = 404;
    binding->set(changed);
    EXPECT_EQ(held->statusCode, 404);
    held.reset();
    EXPECT_EQ(binding->get().statusCode, 404);
    EXPECT_FALSE(pausedResponseBinding(editing));
    EXPECT_FALSE(editedResponseBinding(std::nullopt));
}

} // namespace
