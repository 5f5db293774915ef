#include "TrafficFiles/HarImport.h"
#include "Traffic/TrafficEntryDisplay.h"
#include "TrafficFiles/HarBodyCoding.h"
#include "TrafficFiles/HarExport.h"
#include "codec/BodyDecoding.h"

#include "TrafficFilesTestSupport.h"
#include "codec/tests/Fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QRegularExpression>

#include <functional>

using nlohmann::json;
using namespace sessions_test;

namespace {

json minimalEntry() {
    return json::parse(R"({
        "startedDateTime": "2024-01-01T00:00:00.000Z", "time": 10,
        "request": {"method": "GET", "url": "https://a.test/x", "httpVersion": "HTTP/1.1", "headers": []},
        "response": {"status": 200, "statusText": "OK", "httpVersion": "HTTP/1.1", "headers": [],
                     "content": {}}})");
}

QByteArray harWith(const std::vector<json>& entries) {
    json doc{{"log", {{"entries", entries}}}};
    return QByteArray::fromStdString(doc.dump());
}

TrafficEntry importOne(const json& entry) {
    const auto list = trafficEntriesFromHar(harWith({entry}));
    EXPECT_EQ(list.size(), 1);
    return list.value(0);
}

TEST(HarImport, ACancelDuringTheParseListsNoRows) {
    // Larger than two parse slices, with more entries than one entry slice.
    json entry = minimalEntry();
    entry["response"]["content"] = {
        {"size", 4000}, {"mimeType", "text/plain"}, {"text", std::string(4000, 'x')}};
    const QByteArray har = harWith(std::vector<json>(600, entry));
    ASSERT_GT(har.size(), 2 * harParseSlice);
    int parseQuestions = 0;
    ASSERT_EQ(trafficEntriesFromHar(har, [&] { return ++parseQuestions == 0; }).size(), 600);
    const int entryQuestions = (600 + harEntrySlice - 1) / harEntrySlice;
    EXPECT_EQ(parseQuestions, har.size() / harParseSlice + entryQuestions);
    const int lastParseQuestion = parseQuestions - entryQuestions;

    struct Case {
        const char* name;
        int cancelAt;
    };
    const Case cases[] = {
        {"in the first slice of text", 1},
        {"in the last slice of text", lastParseQuestion},
        {"as the entries are made", lastParseQuestion + 1},
        {"in the last slice of entries", lastParseQuestion + entryQuestions},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int questions = 0;
        EXPECT_TRUE(trafficEntriesFromHar(har, [&] { return ++questions == c.cancelAt; }).isEmpty());
        EXPECT_EQ(questions, c.cancelAt) << "stopped at once";
    }
}

TEST(HarImport, BrowserExportImports) {
    const QList<TrafficEntry> entries = trafficEntriesFromHar(fixture("browser.har"));
    ASSERT_EQ(entries.size(), 3);

    const TrafficEntry& page = entries[0];
    EXPECT_TRUE(QRegularExpression("^har-1709630130120-[0-9A-F]{8}$").match(page.id).hasMatch())
        << page.id.toStdString();
    EXPECT_EQ(page.appName, "HAR Import");
    EXPECT_EQ(page.host, "shop.example");
    EXPECT_EQ(page.scheme, "https");
    EXPECT_EQ(page.request.method, "GET");
    EXPECT_EQ(page.request.url, "https://shop.example/cart?view=full&ref=mail%20box");
    EXPECT_EQ(page.request.path, "/cart");
    EXPECT_EQ(page.request.version, "http/2.0");
    // Header names keep the spelling of the file.
    EXPECT_EQ(page.request.headers.value("Cookie"), "session=abc123");
    EXPECT_EQ(page.request.headers.value("Accept"), "text/html,application/xhtml+xml");
    EXPECT_FALSE(page.request.headers.contains("cookie"));
    EXPECT_EQ(page.request.headers.value(":authority"), "shop.example");
    EXPECT_EQ(page.durationMs, 85u);
    ASSERT_TRUE(page.response);
    EXPECT_EQ(page.response->statusCode, 200);
    EXPECT_EQ(page.response->statusText, "");
    EXPECT_EQ(page.response->body, "<html><body>Cart</body></html>");
    EXPECT_EQ(page.response->timestamp, 1709630130120u + 85);
    // Repeated Set-Cookie lines neither fail the file nor lose a cookie.
    EXPECT_EQ(page.response->headers.value("set-cookie"), "a=1; Path=/\nb=2; Path=/");
    EXPECT_FALSE(page.mapLocal || page.isWebSocket || page.breakpointUserAbort);

    const TrafficEntry& post = entries[1];
    EXPECT_EQ(post.request.timestamp, 1709630131002u);
    EXPECT_EQ(post.request.headers.value("Content-Type"), "application/json");
    EXPECT_EQ(post.request.body, R"({"sku":"A-1","qty":2})");
    EXPECT_FALSE(post.durationMs);
    ASSERT_TRUE(post.response);
    EXPECT_EQ(post.response->statusCode, 201);
    EXPECT_EQ(post.response->body, QByteArray::fromHex("89504e470d0a1a0a"));
    EXPECT_EQ(post.response->timestamp, post.request.timestamp);

    const TrafficEntry& blocked = entries[2];
    EXPECT_EQ(blocked.request.timestamp, 1709630131000u);
    EXPECT_EQ(blocked.request.version, "HTTP/1.1");
    EXPECT_FALSE(blocked.response);
    EXPECT_FALSE(blocked.durationMs);
}

TEST(HarImport, WholeFileIsRejectedForOneBadEntry) {
    const std::vector<std::pair<const char*, std::function<void(json&)>>> faults = {
        {"no time", [](json& e) { e.erase("time"); }},
        {"time as text", [](json& e) { e["time"] = "10"; }},
        {"null request", [](json& e) { e["request"] = nullptr; }},
        {"no url", [](json& e) { e["request"].erase("url"); }},
        {"header without value", [](json& e) { e["request"]["headers"] = json::parse(R"([{"name":"a"}])"); }},
        {"status as text", [](json& e) { e["response"]["status"] = "200"; }},
        {"fractional status", [](json& e) { e["response"]["status"] = 200.5; }},
        {"no content", [](json& e) { e["response"].erase("content"); }},
        {"content text a number", [](json& e) { e["response"]["content"]["text"] = 5; }},
        {"startedDateTime a number", [](json& e) { e["startedDateTime"] = 5; }},
    };
    for (const auto& [name, fault] : faults) {
        SCOPED_TRACE(name);
        json bad = minimalEntry();
        fault(bad);
        EXPECT_TRUE(trafficEntriesFromHar(harWith({minimalEntry(), bad})).isEmpty());
    }
    EXPECT_TRUE(trafficEntriesFromHar("not json").isEmpty());
    EXPECT_TRUE(trafficEntriesFromHar(R"({"log":{}})").isEmpty());
    EXPECT_TRUE(trafficEntriesFromHar(R"({"log":{"entries":[]}})").isEmpty());
    EXPECT_TRUE(trafficEntriesFromHar("[]").isEmpty());
    // Optional members may be null or absent.
    json lenient = minimalEntry();
    lenient["startedDateTime"] = nullptr;
    lenient["request"]["postData"] = json::object();
    EXPECT_EQ(trafficEntriesFromHar(harWith({lenient})).size(), 1);
}

// The file is read entry by entry, yet its frame is judged as a whole document would be: entries only under
// log, a later duplicate of "log" or "entries" replacing the earlier one, any fault of the text rejecting
// all.
TEST(HarImport, TheFrameAroundTheEntriesReadsAsTheWholeDocument) {
    const std::string e = minimalEntry().dump();
    const struct {
        const char* name;
        std::string text;
        int entries;
    } cases[] = {
        {"two entries", R"({"log":{"entries":[)" + e + "," + e + "]}}", 2},
        {"entries under pages and elsewhere do not count",
         R"({"other":{"entries":[)" + e + R"(]},"log":{"pages":[{"entries":[)" + e + "," + e +
             R"(]}],"entries":[)" + e + R"(],"version":"1.2"}})",
         1},
        {"a later log replaces the earlier",
         R"({"log":{"entries":[)" + e + R"(]},"log":{"entries":[)" + e + "," + e + "]}}", 2},
        {"a later log that is no object", R"({"log":{"entries":[)" + e + "," + e + R"(]},"log":5})", 0},
        {"later entries replace the earlier",
         R"({"log":{"entries":[)" + e + R"(],"entries":[)" + e + "," + e + "," + e + "]}}", 3},
        {"entries that are no array", R"({"log":{"entries":{"a":)" + e + "}}}", 0},
        {"a log that is an array", R"({"log":[{"entries":[)" + e + "]}]}", 0},
        {"an entry that is a number", R"({"log":{"entries":[)" + e + ",5]}}", 0},
        {"an entry that is an array", R"({"log":{"entries":[)" + e + ",[" + e + "]]}}", 0},
        {"text after the document", R"({"log":{"entries":[)" + e + "]}} x", 0},
        {"cut short", R"({"log":{"entries":[)" + e + "]}", 0},
        {"a trailing comma", R"({"log":{"entries":[)" + e + ",]}}", 0},
        {"the document in an array", R"([{"log":{"entries":[)" + e + "]}}]", 0},
        {"no entries", R"({"log":{"pages":[]}})", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trafficEntriesFromHar(QByteArray::fromStdString(c.text)).size(), c.entries);
    }
}

// The reading counts its entries towards those in the file, every entry slice and at the end.
TEST(HarImport, ProgressCountsTheEntriesReadOfThoseInTheFile) {
    json entry = minimalEntry();
    entry["request"]["url"] = "https://a.test/x?q=[1,{2}]\"";
    const QByteArray har = harWith(std::vector<json>(600, entry));
    QList<std::pair<qsizetype, qsizetype>> told;
    const auto entries = trafficEntriesFromHar(har, {}, [&](qsizetype read, qsizetype total) {
        told.append({read, total});
    });
    EXPECT_EQ(entries.size(), 600);
    EXPECT_EQ(told, (QList<std::pair<qsizetype, qsizetype>>{{256, 600}, {512, 600}, {600, 600}}));
}

TEST(HarImport, ValuesAndTheirLimits) {
    const quint64 before = static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        std::function<void(const TrafficEntry&)> check;
    };
    const std::vector<Case> cases = {
        {"time rounds half away, response cuts", [](json& e) { e["time"] = 12.5; },
         [](const TrafficEntry& t) {
             EXPECT_EQ(t.durationMs, 13u);
             EXPECT_EQ(t.response->timestamp, t.request.timestamp + 12);
         }},
        {"time under half a millisecond reads like 0", [](json& e) { e["time"] = 1e-300; },
         [](const TrafficEntry& t) {
             EXPECT_FALSE(t.durationMs);
             EXPECT_EQ(t.response->timestamp, t.request.timestamp);
         }},
        {"status capped", [](json& e) { e["response"]["status"] = 70000; },
         [](const TrafficEntry& t) { EXPECT_EQ(t.response->statusCode, 65535); }},
        {"status 0 is pending", [](json& e) { e["response"]["status"] = 0; },
         [](const TrafficEntry& t) { EXPECT_FALSE(t.response); }},
        {"offset date", [](json& e) { e["startedDateTime"] = "2024-01-01T02:00:00+02:00"; },
         [](const TrafficEntry& t) { EXPECT_EQ(t.request.timestamp, 1704067200000u); }},
        {"unreadable date takes now", [before](json& e) { e["startedDateTime"] = "yesterday"; },
         [before](const TrafficEntry& t) { EXPECT_GE(t.request.timestamp, before); }},
        {"date before 1970 takes now", [before](json& e) { e["startedDateTime"] = "1969-12-31T23:59:59Z"; },
         [before](const TrafficEntry& t) { EXPECT_GE(t.request.timestamp, before); }},
        {"huge time is clamped", [](json& e) { e["time"] = 1e300; },
         [](const TrafficEntry& t) {
             ASSERT_TRUE(t.durationMs);
             EXPECT_EQ(*t.durationMs, 253402300799999u);
             EXPECT_GT(t.response->timestamp, t.request.timestamp);
         }},
        {"negative time", [](json& e) { e["time"] = -5; },
         [](const TrafficEntry& t) {
             EXPECT_FALSE(t.durationMs);
             EXPECT_EQ(t.response->timestamp, t.request.timestamp);
         }},
        {"huge negative status", [](json& e) { e["response"]["status"] = -9000000000000000000LL; },
         [](const TrafficEntry& t) { EXPECT_FALSE(t.response); }},
        {"base64 post",
         [](json& e) {
             e["request"]["postData"] = {{"text", "AAH/"}, {"encoding", "BASE64"}};
         },
         [](const TrafficEntry& t) { EXPECT_EQ(t.request.body, QByteArray::fromHex("0001ff")); }},
        {"bad base64 stays text",
         [](json& e) {
             e["request"]["postData"] = {{"text", "AA H/"}, {"encoding", "base64"}};
         },
         [](const TrafficEntry& t) { EXPECT_EQ(t.request.body, "AA H/"); }},
        {"plain post",
         [](json& e) {
             e["request"]["postData"] = {{"text", "é=1"}};
         },
         [](const TrafficEntry& t) { EXPECT_EQ(t.request.body, QString("é=1").toUtf8()); }},
        {"relative url", [](json& e) { e["request"]["url"] = "/api/v1?x=1"; },
         [](const TrafficEntry& t) {
             EXPECT_EQ(t.host, "unknown");
             EXPECT_EQ(t.scheme, "https");
             EXPECT_EQ(t.request.path, "/api/v1");
         }},
        {"bare origin", [](json& e) { e["request"]["url"] = "http://a.test:8080"; },
         [](const TrafficEntry& t) {
             EXPECT_EQ(t.host, "a.test");
             EXPECT_EQ(t.scheme, "http");
             EXPECT_EQ(t.request.path, "");
         }},
        {"method kept as written", [](json& e) { e["request"]["method"] = "patch"; },
         [](const TrafficEntry& t) { EXPECT_EQ(t.request.method, "patch"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json e = minimalEntry();
        c.change(e);
        c.check(importOne(e));
    }
}

TEST(HarImport, ExportThenImportKeepsTheExchange) {
    QByteArray binary;
    for (int i = 0; i < 256; ++i) {
        binary.append(static_cast<char>(i));
    }
    TrafficEntry upload = makeEntry("core-1", "PUT", "https://api.test/blob?v=2", 1700000000000);
    upload.request.headers = {{"Content-Type", "application/octet-stream"}, {"X-Trace", "t1"}};
    upload.request.body = binary;
    upload.durationMs = 42;
    upload.response =
        makeResponse(201, binary + binary, {{"Content-Type", "image/png"}, {"ETag", "\"abc\""}});

    TrafficEntry pending = makeEntry("core-2", "GET", "https://api.test/wait", 1700000000500);

    TrafficEntry text = makeEntry("core-3", "POST", "https://api.test/json", 1700000000900);
    text.request.body = R"({"a":"/b"})";
    text.response = makeResponse(500, "oops");
    text.durationMs = 7;

    const QList<TrafficEntry> original = {upload, pending, text};
    const QList<TrafficEntry> back = trafficEntriesFromHar(buildHarExport(original, false).value());
    ASSERT_EQ(back.size(), original.size());
    for (qsizetype i = 0; i < original.size(); ++i) {
        SCOPED_TRACE(i);
        const TrafficEntry& a = original[i];
        const TrafficEntry& b = back[i];
        EXPECT_TRUE(b.id.startsWith("har-"));
        EXPECT_EQ(b.request.method, a.request.method);
        EXPECT_EQ(b.request.url, a.request.url);
        EXPECT_EQ(b.request.timestamp, a.request.timestamp);
        EXPECT_EQ(b.request.body, a.request.body);
        EXPECT_EQ(b.durationMs, a.durationMs);
        EXPECT_EQ(b.request.headers, a.request.headers);
        ASSERT_EQ(b.response.has_value(), a.response.has_value());
        if (a.response) {
            EXPECT_EQ(b.response->statusCode, a.response->statusCode);
            EXPECT_EQ(b.response->body, a.response->body);
            EXPECT_EQ(b.response->headers, a.response->headers);
        }
    }
}

QByteArray bytesOf(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

// What the traffic list shows of a body: the bytes once their Content-Encoding is undone.
QByteArray decodedBody(const HttpResponse& response) {
    const QString coding = lookupHeader(response.headers, "content-encoding").value_or("identity");
    std::string out;
    if (ostrevo::codec::decodeContentEncodingTo(coding.toStdString(), response.body.toStdString(), out) !=
        ostrevo::codec::DecodeStatus::Ok) {
        return "<does not decode>";
    }
    return bytesOf(out);
}

TEST(HarImport, BodiesInEitherFormAgreeWithTheirHeaders) {
    const std::string page = R"({"items":[{"id":1,"name":"caf\u00e9"}]})";
    const QByteArray png("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR", 16);
    const std::string image(png.constData(), size_t(png.size()));
    struct Case {
        const char* name;
        const char* coding;
        json content;
        std::optional<qint64> bodySize;
        QByteArray shown;
    } cases[] = {
        {"decoded text under gzip", "gzip", {{"size", 40}, {"compression", -12}, {"text", page}}, 52,
         bytesOf(page)},
        {"decoded text under br, no sizes", "br", {{"text", page}}, std::nullopt, bytesOf(page)},
        {"decoded text under deflate", "deflate", {{"text", page}}, 38, bytesOf(page)},
        {"decoded binary under gzip", "gzip",
         {{"text", png.toBase64().toStdString()}, {"encoding", "base64"}, {"compression", -20}}, 36, png},
        {"coded bytes of an older export", "gzip",
         {{"text", bytesOf(fixtures::gzip(page)).toBase64().toStdString()}, {"encoding", "base64"}},
         std::nullopt, bytesOf(page)},
        {"coded bytes, stacked codings", "gzip, br",
         {{"text", bytesOf(fixtures::brotli(fixtures::gzip(page))).toBase64().toStdString()},
          {"encoding", "base64"}},
         std::nullopt, bytesOf(page)},
        {"no coding", "", {{"text", page}}, std::nullopt, bytesOf(page)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json e = minimalEntry();
        if (*c.coding) {
            e["response"]["headers"] = json::array({{{"name", "Content-Encoding"}, {"value", c.coding}}});
        }
        e["response"]["content"] = c.content;
        if (c.bodySize) {
            e["response"]["bodySize"] = *c.bodySize;
        }
        const TrafficEntry entry = importOne(e);
        ASSERT_TRUE(entry.response);
        EXPECT_EQ(decodedBody(*entry.response), c.shown);
        EXPECT_EQ(entry.response->headers.value("Content-Encoding", "identity"), *c.coding ? c.coding : "identity");
    }

    // A body that never decoded is exported as received and comes back byte for byte.
    TrafficEntry cut = makeEntry("1", "GET", "https://api.test/cut", 1);
    cut.response = makeResponse(200, bytesOf(fixtures::gzip(page)).left(15), {{"Content-Encoding", "gzip"}});
    const QList<TrafficEntry> back = trafficEntriesFromHar(buildHarExport({cut}, false).value());
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0].response->body, cut.response->body);
}

TEST(HarImport, CodedBodiesSurviveExportAndImport) {
    const std::string page(3000, 'a');
    for (const char* coding : {"gzip", "br", "deflate", "gzip, br"}) {
        SCOPED_TRACE(coding);
        const QByteArray coded = *encodeContentEncoding(coding, bytesOf(page));
        TrafficEntry entry = makeEntry("1", "GET", "https://api.test/a", 1);
        entry.response = makeResponse(200, coded, {{"Content-Encoding", coding}, {"Content-Type", "text/plain"}});
        const QByteArray har = buildHarExport({entry}, false).value();
        // Other readers see the text itself.
        EXPECT_NE(har.indexOf(QByteArray(page.data(), 100)), -1);
        const QList<TrafficEntry> back = trafficEntriesFromHar(har);
        ASSERT_EQ(back.size(), 1);
        EXPECT_EQ(decodedBody(*back[0].response), bytesOf(page));
        EXPECT_EQ(back[0].response->headers, entry.response->headers);
        // Written a second time, the file is the same.
        EXPECT_EQ(buildHarExport(back, false)->size(), har.size());
    }
}

} // namespace

namespace saved_session {

QString hexOf(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

QString optionalText(const std::optional<QString>& text) {
    return text.value_or("<none>");
}

QString optionalCount(const std::optional<quint64>& count) {
    return count ? QString::number(*count) : QStringLiteral("<none>");
}

QString headersText(const HeaderMap& headers) {
    QStringList lines;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        lines << it.key() + ": " + it.value();
    }
    return lines.join('\n');
}

} // namespace saved_session

// Sessions keep a capture as HAR: reopened, every exchange shows in its row and the inspector what it showed
// when it was saved.
TEST(HarImport, ASavedSessionReopensShowingWhatItShowed) {
    using namespace saved_session;
    QByteArray page;
    for (int i = 0; i < 120; ++i) {
        page += "{\"id\":" + QByteArray::number(i) + ",\"name\":\"item\"},";
    }
    // gzip as another coder writes it (the file's name in the header): coding the text again gives other
    // bytes.
    QByteArray zipped = *encodeContentEncoding("gzip", page);
    zipped[3] = char(zipped[3] | 0x08);
    zipped.insert(10, QByteArray("page.json\0", 10));
    ASSERT_EQ(decodedBody(makeResponse(200, zipped, {{"Content-Encoding", "gzip"}})), page);

    TrafficEntry failed = makeEntry("1", "GET", "https://bank.test/", 1700000000000);
    failed.response = makeResponse(0, {});
    failed.response->statusText = "SSL handshake failed: certificate verify failed";
    failed.durationMs = 12;

    TrafficEntry coded = makeEntry("2", "GET", "https://api.test/items", 1700000000100);
    coded.response =
        makeResponse(200, zipped, {{"Content-Encoding", "gzip"}, {"Content-Type", "application/json"}});
    coded.durationMs = 30;

    TrafficEntry cut = makeEntry("3", "POST", "https://api.test/upload", 1700000000200);
    cut.request.body = "first bytes";
    cut.request.cutBodySize = 20000000;
    cut.response = makeResponse(200, "first bytes of the answer", {{"Content-Type", "text/plain"}});
    cut.response->cutBodySize = 30000000;

    TrafficEntry notKept = makeEntry("4", "PUT", "https://api.test/big", 1700000000300);
    notKept.request.bodyNotKept = "The body file could not be written: No space left on device";
    notKept.response = makeResponse(204, {});
    notKept.response->bodyNotKept = "The body file could not be written: No space left on device";

    TrafficEntry mapped = makeEntry("5", "GET", "https://api.test/mapped", 1700000000400);
    mapped.mapLocal = true;
    mapped.response = makeResponse(200, "local file", {{"Content-Type", "text/plain"}});

    TrafficEntry cancelled = makeEntry("6", "GET", "https://api.test/paused", 1700000000500);
    cancelled.breakpointUserAbort = true;

    TrafficEntry pending = makeEntry("7", "GET", "https://api.test/slow", 1700000000600);

    const QList<TrafficEntry> saved = {failed, coded, cut, notKept, mapped, cancelled, pending};
    const QList<TrafficEntry> reopened = trafficEntriesFromHar(buildHarExport(saved, false).value());
    ASSERT_EQ(reopened.size(), saved.size());

    struct Field {
        const char* name;
        std::function<QString(const TrafficEntry&)> shown;
    };
    const auto response = [](const TrafficEntry& e, const std::function<QString(const HttpResponse&)>& part) {
        return e.response ? part(*e.response) : QStringLiteral("<no response>");
    };
    const QList<Field> fields = {
        {"status", [](const TrafficEntry& e) { return statusLabel(e); }},
        {"status colour", [](const TrafficEntry& e) { return statusColorName(e); }},
        {"status code",
         [&](const TrafficEntry& e) {
             return response(e, [](const HttpResponse& r) { return QString::number(r.statusCode); });
         }},
        {"status text",
         [&](const TrafficEntry& e) {
             return response(e, [](const HttpResponse& r) { return r.statusText; });
         }},
        {"bytes on the wire",
         [&](const TrafficEntry& e) {
             return response(e, [](const HttpResponse& r) { return QString::number(r.body.size()); });
         }},
        {"response body",
         [&](const TrafficEntry& e) {
             return response(e, [](const HttpResponse& r) { return hexOf(r.body); });
         }},
        {"response headers",
         [&](const TrafficEntry& e) {
             return response(e, [](const HttpResponse& r) { return headersText(r.headers); });
         }},
        {"response cut at",
         [&](const TrafficEntry& e) {
             return response(e, [](const HttpResponse& r) { return optionalCount(r.cutBodySize); });
         }},
        {"response body not kept",
         [&](const TrafficEntry& e) {
             return response(e, [](const HttpResponse& r) { return optionalText(r.bodyNotKept); });
         }},
        {"method", [](const TrafficEntry& e) { return e.request.method; }},
        {"url", [](const TrafficEntry& e) { return e.request.url; }},
        {"started", [](const TrafficEntry& e) { return QString::number(e.request.timestamp); }},
        {"request headers", [](const TrafficEntry& e) { return headersText(e.request.headers); }},
        {"request body", [](const TrafficEntry& e) { return hexOf(e.request.body); }},
        {"request cut at", [](const TrafficEntry& e) { return optionalCount(e.request.cutBodySize); }},
        {"request body not kept", [](const TrafficEntry& e) { return optionalText(e.request.bodyNotKept); }},
        {"duration", [](const TrafficEntry& e) { return optionalCount(e.durationMs); }},
        {"Map Local mark", [](const TrafficEntry& e) { return QString::number(e.mapLocal); }},
        {"breakpoint cancelled",
         [](const TrafficEntry& e) { return QString::number(e.breakpointUserAbort); }},
    };
    for (qsizetype i = 0; i < saved.size(); ++i) {
        for (const Field& field : fields) {
            EXPECT_EQ(field.shown(reopened[i]), field.shown(saved[i]))
                << saved[i].request.url.toStdString() << ": " << field.name;
        }
    }

    // Saved again, the file says what the first one said.
    const json first = json::parse(buildHarExport(saved, false).value().toStdString());
    const json again = json::parse(buildHarExport(reopened, false).value().toStdString());
    for (size_t i = 0; i < first["log"]["entries"].size(); ++i) {
        SCOPED_TRACE(i);
        const json& a = first["log"]["entries"][i]["response"];
        const json& b = again["log"]["entries"][i]["response"];
        EXPECT_EQ(b["bodySize"], a["bodySize"]);
        EXPECT_EQ(b["content"].value("compression", json()), a["content"].value("compression", json()));
        EXPECT_EQ(b["status"], a["status"]);
        EXPECT_EQ(b["statusText"], a["statusText"]);
    }
}
