#include "Traffic/TrafficEntryDisplay.h"
#include "Traffic/StatusColor.h"

#include "FakeCore.h"

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>

namespace {

using Headers = std::initializer_list<std::pair<const char*, const char*>>;

HeaderMap headerMap(Headers headers) {
    HeaderMap map;
    for (const auto& [name, value] : headers) {
        map.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    }
    return map;
}

TrafficEntry makeEntry(const QString& host, const QString& path = QStringLiteral("/"), Headers headers = {},
                       const QString& url = QString()) {
    TrafficEntry entry;
    entry.id = QStringLiteral("e1");
    entry.host = host;
    entry.scheme = QStringLiteral("https");
    entry.request.method = QStringLiteral("GET");
    entry.request.url = url;
    entry.request.path = path;
    entry.request.version = QStringLiteral("HTTP/1.1");
    entry.request.headers = headerMap(headers);
    return entry;
}

HttpResponse makeResponse(quint16 code, const QString& text, Headers headers = {}) {
    HttpResponse response;
    response.statusCode = code;
    response.statusText = text;
    response.version = QStringLiteral("HTTP/1.1");
    response.headers = headerMap(headers);
    response.timestamp = 1700000000000ULL;
    return response;
}

// ---- Status label and colour ----

struct StatusCase {
    bool userAbort;
    std::optional<int> code; // none: pending
    const char* text;
    const char* label;
    const char* colour;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << (c.userAbort ? "aborted " : "") << (c.code ? std::to_string(*c.code) : std::string("pending"))
        << " '" << c.text << "'";
}

class StatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusTest, LabelAndColourAsTheRowShowsThem) {
    const StatusCase& c = GetParam();
    TrafficEntry entry = makeEntry(QStringLiteral("example.com"));
    entry.breakpointUserAbort = c.userAbort;
    if (c.code) {
        entry.response = makeResponse(static_cast<quint16>(*c.code), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(statusLabel(entry), QString::fromUtf8(c.label));
    EXPECT_EQ(statusColorName(entry), QString::fromUtf8(c.colour));
    // The row paints the name through statusColor; every name the entry gives maps to its own colour.
    EXPECT_EQ(statusColor(statusColorName(entry)), statusColor(QString::fromUtf8(c.colour)));
}

// A response still arriving (an event stream, a long download) says so in its row, whatever its status.
TEST(StatusLabel, AResponseStillArrivingSaysSo) {
    for (const int code : {200, 206, 404, 500}) {
        SCOPED_TRACE(code);
        TrafficEntry entry = makeEntry(QStringLiteral("example.com"));
        entry.response = makeResponse(static_cast<quint16>(code), QStringLiteral("x"));
        entry.receiving = true;
        EXPECT_EQ(statusLabel(entry), QStringLiteral("Receiving\u2026"));
        // The JSON the core pushes marks it, and an entry read from it keeps the mark.
        const std::optional<TrafficEntry> read = TrafficEntry::fromJsonText(entry.toJsonBytes());
        ASSERT_TRUE(read);
        EXPECT_EQ(statusLabel(*read), QStringLiteral("Receiving\u2026"));
        entry.receiving = false;
        EXPECT_NE(statusLabel(entry), QStringLiteral("Receiving\u2026"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusTest,
    ::testing::Values(
        StatusCase{true, 200, "OK", "Breakpoint cancelled", "orange"},
        StatusCase{true, std::nullopt, "", "Breakpoint cancelled", "orange"},
        StatusCase{false, std::nullopt, "", "Pending", "gray"},
        StatusCase{false, 200, "OK", "Completed", "green"},
        StatusCase{false, 204, "No Content", "Completed", "green"},
        StatusCase{false, 201, "Created", "Created", "green"},
        StatusCase{false, 304, "Not Modified", "Not Modified", "blue"},
        StatusCase{false, 400, "x", "Bad Request", "orange"},
        StatusCase{false, 401, "x", "Unauthorized", "orange"},
        StatusCase{false, 403, "x", "Forbidden", "orange"},
        StatusCase{false, 404, "x", "Not Found", "orange"},
        StatusCase{false, 500, "  BREAKPOINT CANCELLED  ", "Breakpoint cancelled", "red"},
        StatusCase{false, 500, "Request cancelled at Breakpoint", "Breakpoint cancelled", "red"},
        StatusCase{false, 500, "Internal Server Error", "Server Error", "red"},
        StatusCase{false, 502, "x", "Bad Gateway", "red"},
        StatusCase{false, 502, "Untrusted Certificate", "Untrusted Certificate", "red"},
        StatusCase{false, 503, "x", "Service Unavailable", "red"},
        StatusCase{false, 999, "Breakpoint Cancelled", "Breakpoint cancelled", "orange"},
        // The client hung up before the answer reached it (a paused response, a cut download).
        StatusCase{false, 200, "OK (client closed the connection)", "Client left", "green"},
        StatusCase{false, 404, "Not Found (client closed the connection)", "Client left", "orange"},
        StatusCase{false, 0, " (client closed the connection)", "Client left", "gray"},
        StatusCase{false, 418, "I'm a teapot", "I'm a teapot", "orange"},
        StatusCase{false, 302, "", "Completed", "blue"}, StatusCase{false, 302, " ", " ", "blue"},
        StatusCase{false, 0, "SSL handshake failed", "SSL handshake failed", "orange"},
        StatusCase{false, 0, "ssl handshake failed", "ssl handshake failed", "gray"},
        StatusCase{false, 0, "Dropped (simulated packet loss)", "Dropped (simulated packet loss)", "gray"},
        StatusCase{false, 150, "x", "x", "gray"}, StatusCase{false, 600, "x", "x", "gray"},
        StatusCase{false, 1000, "x", "x", "gray"}));

TEST(StatusColorTest, NamesMapToTheirColoursAnythingElseIsGray) {
    const QColor gray = statusColor(QStringLiteral("gray"));
    EXPECT_EQ(statusColor(QStringLiteral("Green")), statusColor(QStringLiteral("green")));
    EXPECT_EQ(statusColor(QStringLiteral("RED")), statusColor(QStringLiteral("red")));
    EXPECT_EQ(statusColor(QStringLiteral("grey")), gray);
    EXPECT_EQ(statusColor(QString()), gray);
    EXPECT_EQ(statusColor(QStringLiteral("purple")), gray);
    EXPECT_EQ(statusColor(QStringLiteral(" green")), gray);

    QList<QColor> distinct;
    for (const char* name : {"green", "blue", "orange", "red", "gray"}) {
        const QColor colour = statusColor(QString::fromLatin1(name));
        EXPECT_FALSE(distinct.contains(colour)) << name;
        distinct.append(colour);
    }
    // Green reads as green, red as red: the hue is what the user relies on.
    EXPECT_GT(statusColor(QStringLiteral("green")).green(), statusColor(QStringLiteral("green")).red());
    EXPECT_GT(statusColor(QStringLiteral("red")).red(), statusColor(QStringLiteral("red")).green());
}

// ---- Mobile client ----

TEST(MobileClientTest, UserAgentDecidesWhateverTheHeaderCase) {
    const struct {
        const char* headerName;
        const char* agent;
        bool mobile;
    } cases[] = {
        {"User-Agent", "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)", true},
        {"user-agent", "Mozilla/5.0 (iPad; CPU OS 16_0)", true},
        {"USER-AGENT", "MyApp/3.1 CFNetwork/1490.0.4 Darwin/23.2.0", true},
        {"User-Agent", "Mozilla/5.0 (Linux; Android 14) AppleWebKit Mobile/15E148 Safari/604.1", true},
        {"User-Agent", "SomeClient Mobile/15E148", false},
        {"User-Agent", "Mozilla/5.0 (Macintosh) Safari/605.1.15", false},
        {"X-Other", "iPhone", false},
    };
    for (const auto& c : cases) {
        const TrafficEntry entry =
            makeEntry(QStringLiteral("example.com"), QStringLiteral("/"), {{c.headerName, c.agent}});
        EXPECT_EQ(isMobileClient(entry), c.mobile) << c.headerName << ": " << c.agent;
    }
}

// ---- Display host ----

TEST(DisplayHostTest, HostOrUrlLowerCasedWithoutPort) {
    const struct {
        const char* host;
        const char* url;
        const char* expected;
    } cases[] = {
        {"API.Example.COM:8443", "", "api.example.com"},
        {"  Example.com  ", "", "example.com"},
        {"[::1]:8080", "", "[::1]:8080"},
        {"example.com:", "", "example.com:"},
        {"example.com:80a", "", "example.com:80a"},
        {"", "https://Sub.Example.org:8443/x?y=1", "sub.example.org"},
        {"   ", " http://WWW.Example.net/ ", "www.example.net"},
        {"", "http://[::1]:9000/status", "[::1]"},
        {"", "/v1/users?id=3", "v1"},
        {"", "localhost:3000/path", "localhost"},
        {"", "//cdn.example.com/lib.js", "cdn.example.com"},
        {"", "http://exa mple.com/", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const TrafficEntry entry =
            makeEntry(QString::fromUtf8(c.host), QStringLiteral("/"), {}, QString::fromUtf8(c.url));
        EXPECT_EQ(displayHost(entry), QString::fromUtf8(c.expected))
            << "host '" << c.host << "' url '" << c.url << "'";
    }
}

// ---- GraphQL, gRPC, REST ----

struct KindCase {
    const char* name;
    const char* host;
    const char* path;
    const char* url;
    Headers headers;
    const char* responseContentType; // nullptr: no response
    bool graphQL;
    bool grpc;
    bool rest;
};

TEST(ClassificationTest, GraphQLGrpcAndRestRules) {
    const KindCase cases[] = {
        {"path segment in mixed case", "example.com", "/v1/GraphQL", "", {}, nullptr, true, false, false},
        {"path containing /graphql",
         "example.com",
         "/api/graphql-v2?op=x",
         "",
         {},
         nullptr,
         true,
         false,
         false},
        {"url query piece",
         "example.com",
         "/v1",
         "https://example.com/v1?graphql",
         {},
         nullptr,
         true,
         false,
         false},
        {"host label with port", "GraphQL.example.com:443", "/", "", {}, nullptr, true, false, false},
        {"apollo client header",
         "example.com",
         "/",
         "",
         {{"Apollographql-Client-Name", "ios"}},
         nullptr,
         true,
         false,
         false},
        {"x-apollo header", "example.com", "/", "", {{"X-Apollo-Tracing", "1"}}, nullptr, true, false, false},
        {"header name holding graphql",
         "example.com",
         "/",
         "",
         {{"X-GraphQL-Op", "q"}},
         nullptr,
         true,
         false,
         false},
        {"graphql content type, capitalised name",
         "example.com",
         "/q",
         "",
         {{"Content-Type", "application/graphql"}},
         nullptr,
         true,
         false,
         false},
        {"graphql accept",
         "example.com",
         "/q",
         "",
         {{"ACCEPT", "application/graphql-response+json"}},
         nullptr,
         true,
         false,
         false},
        {"graphql response type",
         "example.com",
         "/q",
         "",
         {},
         "application/graphql-response+json; charset=utf-8",
         true,
         false,
         false},
        {"graphql with json body type is not rest",
         "example.com",
         "/graphql",
         "",
         {{"Content-Type", "application/json"}},
         nullptr,
         true,
         false,
         false},
        {"grpc with suffix is not rest",
         "example.com",
         "/svc.Users/Get",
         "",
         {{"Content-Type", "application/grpc+proto"}},
         nullptr,
         false,
         true,
         false},
        {"grpc-web",
         "example.com",
         "/svc",
         "",
         {{"content-type", "Application/GRPC-Web+proto"}},
         nullptr,
         false,
         true,
         false},
        {"json content type",
         "example.com",
         "/submit",
         "",
         {{"Content-Type", "application/json; charset=utf-8"}},
         nullptr,
         false,
         false,
         true},
        {"soap content type",
         "example.com",
         "/ws",
         "",
         {{"content-type", "application/soap+xml"}},
         nullptr,
         false,
         false,
         true},
        {"xml accept, upper-case name",
         "example.com",
         "/feed",
         "",
         {{"ACCEPT", "text/xml"}},
         nullptr,
         false,
         false,
         true},
        {"path /api/", "example.com", "/v2/api/users", "", {}, nullptr, false, false, true},
        {"path starting /api and more letters",
         "example.com",
         "/apiv2/users",
         "",
         {},
         nullptr,
         false,
         false,
         true},
        {"path /API in capitals", "example.com", "/API/users", "", {}, nullptr, false, false, false},
        {"host -api.", "Mobile-API.example.com", "/x", "", {}, nullptr, false, false, true},
        {"host .api.", "eu.api.example.com", "/x", "", {}, nullptr, false, false, true},
        {"host api. with port (CONNECT)",
         "api.example.com:443",
         "api.example.com:443",
         "",
         {},
         nullptr,
         false,
         false,
         true},
        {"host ws.", "ws.example.com", "/socket", "", {}, nullptr, false, false, true},
        {"plain page",
         "www.example.com",
         "/index.html",
         "",
         {{"Accept", "text/html"}},
         "text/html",
         false,
         false,
         false},
    };
    for (const KindCase& c : cases) {
        TrafficEntry entry = makeEntry(QString::fromUtf8(c.host), QString::fromUtf8(c.path), c.headers,
                                       QString::fromUtf8(c.url));
        if (c.responseContentType) {
            entry.response =
                makeResponse(200, QStringLiteral("OK"), {{"Content-Type", c.responseContentType}});
        }
        EXPECT_EQ(isGraphQL(entry), c.graphQL) << c.name;
        EXPECT_EQ(isGrpc(entry), c.grpc) << c.name;
        EXPECT_EQ(isRestApi(entry), c.rest) << c.name;
    }
}

// ---- Body text ----

TEST(BodyTextTest, EmptyBinaryJsonAndPlainBodies) {
    const struct {
        QByteArray body;
        std::optional<QString> expected;
    } cases[] = {
        {QByteArray(), std::nullopt},
        {QByteArray("\xFF\xFE", 2), QStringLiteral("[Binary data: 2 bytes]")},
        {QByteArray("{\"b\":1,\"a\":{\"d\":[true,null],\"c\":\"x/y\"}}"),
         QStringLiteral("{\n  \"a\": {\n    \"c\": \"x/y\",\n    \"d\": [\n      true,\n      null\n    ]\n  "
                        "},\n  \"b\": 1\n}")},
        {QByteArray("[2,1]"), QStringLiteral("[\n  2,\n  1\n]")},
        {QByteArray("42"), QStringLiteral("42")},
        {QByteArray("\"just a string\""), QStringLiteral("\"just a string\"")},
        {QByteArray("{ not json"), QStringLiteral("{ not json")},
        {QByteArray("gr\xC3\xBC\xC3\x9F dich"), QString::fromUtf8("gr\xC3\xBC\xC3\x9F dich")},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        request.body = c.body;
        HttpResponse response;
        response.body = c.body;
        EXPECT_EQ(bodyText(request), c.expected) << c.body.toStdString();
        EXPECT_EQ(bodyText(response), c.expected) << c.body.toStdString();
    }
}

// ---- Normalisation through the core ----

TEST(NormalizedTest, SendsTheResponseJsonAndReadsTheCoreAnswer) {
    const HttpResponse given =
        makeResponse(200, QString(), {{"Content-Encoding", "gzip"}, {"Content-Length", "3"}});
    HttpResponse fixed = makeResponse(200, QStringLiteral("OK"), {{"Content-Length", "5"}});
    fixed.body = QByteArray("hello");
    FakeCore::instance().queueReply("ostrevo_normalize_http_response_json", fixed.toJson().dump());

    EXPECT_EQ(normalized(given), fixed);

    const auto calls = FakeCore::instance().callsTo("ostrevo_normalize_http_response_json");
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_TRUE(calls[0].args[0]);
    const auto sent = nlohmann::json::parse(*calls[0].args[0]);
    EXPECT_EQ(sent, given.toJson());
    EXPECT_EQ(FakeCore::instance().outstandingAllocations(), 0u);
}

TEST(NormalizedTest, UnusableRepliesKeepTheGivenResponse) {
    HttpResponse given = makeResponse(404, QStringLiteral("Not Found"), {{"X-A", "1"}});
    given.body = QByteArray("\x01\x02", 2);
    const std::optional<std::string> replies[] = {
        std::nullopt,
        std::string("not json"),
        std::string("{\"status_code\":200}"),
        std::string(
            "{\"status_code\":70000,\"status_text\":\"\",\"version\":\"\",\"headers\":{},\"timestamp\":1}"),
        std::string("[]"),
    };
    for (const auto& reply : replies) {
        FakeCore::instance().queueReply("ostrevo_normalize_http_response_json", reply);
        EXPECT_EQ(normalized(given), given) << reply.value_or("NULL");
        EXPECT_EQ(FakeCore::instance().outstandingAllocations(), 0u) << reply.value_or("NULL");
    }
}

// ---- Time formatter ----

TEST(TrafficTimeFormatterTest, TwelveHourClockWithoutLeadingZero) {
    const QDate day(2024, 3, 5);
    const QDateTime morning(day, QTime(9, 3, 7));
    const QDateTime afternoon(day, QTime(13, 5, 9));
    const QLocale locale = QLocale::system();

    const QString morningText =
        trafficTimeFormatter().stringFromTimestamp(quint64(morning.toMSecsSinceEpoch()));
    const QString afternoonText =
        trafficTimeFormatter().stringFromTimestamp(quint64(afternoon.toMSecsSinceEpoch()));
    EXPECT_EQ(morningText, QStringLiteral("9:03:07 ") + locale.amText().toUpper());
    EXPECT_EQ(afternoonText, QStringLiteral("1:05:09 ") + locale.pmText().toUpper());
    EXPECT_EQ(&trafficTimeFormatter(), &trafficTimeFormatter());
}

} // namespace
