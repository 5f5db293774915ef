#include "TrafficFiles/HarExport.h"
#include "Traffic/TrafficEntryReader.h"
#include "TrafficFiles/HarImport.h"

#include "TrafficFilesTestSupport.h"
#include "codec/tests/Fixtures.h"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QRegularExpression>

using nlohmann::json;
using nlohmann::ordered_json;
using namespace sessions_test;

namespace {

json exportJson(const QList<TrafficEntry>& entries, bool redact = false) {
    const auto bytes = buildHarExport(entries, redact);
    EXPECT_TRUE(bytes.has_value());
    return json::parse(bytes.value_or("{}").toStdString());
}

// Every object's keys, as written, are in ascending order.
bool keysSorted(const ordered_json& value) {
    if (value.is_object()) {
        std::string previous;
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first && key < previous) {
                return false;
            }
            previous = key;
            first = false;
            if (!keysSorted(member)) {
                return false;
            }
        }
    } else if (value.is_array()) {
        for (const auto& item : value) {
            if (!keysSorted(item)) {
                return false;
            }
        }
    }
    return true;
}

TEST(HarExport, DocumentFrameAndTextForm) {
    TrafficEntry entry = makeEntry("1", "GET", "https://api.test/a/b?x=1", 0);
    entry.response = makeResponse(200, "{}", {{"Content-Type", "application/json"}});
    const QByteArray bytes = buildHarExport({entry}, false).value();
    const std::string text = bytes.toStdString();

    EXPECT_EQ(text.find("\\/"), std::string::npos);
    EXPECT_NE(text.find("\"https://api.test/a/b?x=1\""), std::string::npos);
    EXPECT_NE(text.find('\n'), std::string::npos); // pretty-printed
    EXPECT_TRUE(keysSorted(ordered_json::parse(text)));

    const json doc = json::parse(text);
    const json& log = doc.at("log");
    EXPECT_EQ(log.at("version"), "1.2");
    EXPECT_EQ(log.at("creator"), json({{"name", "Quenloft"}, {"version", "1.1"}}));
    ASSERT_EQ(log.at("pages").size(), 1u);
    const json& page = log.at("pages")[0];
    EXPECT_EQ(page.at("id"), "page_1");
    EXPECT_EQ(page.at("title"), "Captured Traffic");
    EXPECT_EQ(page.at("pageTimings"), json({{"onContentLoad", -1}, {"onLoad", -1}}));
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$")
                    .match(QString::fromStdString(page.at("startedDateTime")))
                    .hasMatch());
    ASSERT_EQ(log.at("entries").size(), 1u);
    const json& e = log.at("entries")[0];
    EXPECT_EQ(e.at("pageref"), "page_1");
    EXPECT_EQ(e.at("startedDateTime"), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(e.at("cache"), json::object());
    EXPECT_EQ(e.at("timings"), json({{"blocked", -1},
                                     {"dns", -1},
                                     {"connect", -1},
                                     {"send", 0},
                                     {"wait", 0.0},
                                     {"receive", 0},
                                     {"ssl", -1}}));
    EXPECT_EQ(e.at("request").at("queryString"), json::parse(R"([{"name":"x","value":"1"}])"));
    EXPECT_EQ(e.at("response").at("content"),
              json({{"size", 2}, {"mimeType", "application/json"}, {"text", "{}"}}));

    EXPECT_EQ(exportJson({}).at("log").at("entries"), json::array());
}

TEST(HarExport, EntriesEncodedOneByOneReadAsTheWholeDocumentPrettyPrinted) {
    // Entries with nested members, strings holding escaped line breaks, and none at all.
    TrafficEntry a = makeEntry("1", "POST", "https://api.test/a?q=1&r=2", 10);
    a.request.body = QByteArray("line one\nline two");
    a.response = makeResponse(201, "{\"k\": [1, 2]}", {{"Content-Type", "application/json"}});
    const TrafficEntry b = makeEntry("2", "GET", "https://api.test/b", 20);
    const QList<QList<TrafficEntry>> lists = {{}, {a}, {a, b, a}};
    for (const QList<TrafficEntry>& entries : lists) {
        SCOPED_TRACE(entries.size());
        const QByteArray bytes = buildHarExport(entries, false).value();
        const json whole = json::parse(bytes.toStdString());
        EXPECT_EQ(bytes.toStdString(), whole.dump(2));
        EXPECT_EQ(whole.at("log").at("entries").size(), size_t(entries.size()));
    }
}

TEST(HarExport, ACancelBetweenEntriesGivesNoDocument) {
    const QList<TrafficEntry> entries = {makeEntry("1", "GET", "https://api.test/1", 1),
                                         makeEntry("2", "GET", "https://api.test/2", 2),
                                         makeEntry("3", "GET", "https://api.test/3", 3)};
    for (int cancelAt : {1, 2, 3}) {
        SCOPED_TRACE(cancelAt);
        int questions = 0;
        EXPECT_EQ(buildHarExport(entries, false, [&] { return ++questions == cancelAt; }), std::nullopt);
        EXPECT_EQ(questions, cancelAt) << "stopped at once";
    }
    int questions = 0;
    EXPECT_TRUE(buildHarExport(entries, false, [&] { return ++questions == 0; }).has_value());
    EXPECT_EQ(questions, 3) << "asked before each entry";
}

// browser.har's entries and a request still waiting for its answer, as the export-fixture files hold them.
QList<TrafficEntry> fixtureTraffic() {
    QList<TrafficEntry> entries = trafficEntriesFromHar(fixture("browser.har"));
    TrafficEntry waiting = makeEntry("p", "POST", "https://api.test/upload?x=1&y=%C3%A9", 1709630131000);
    waiting.request.headers = {{"Authorization", "Bearer t"}, {"content-type", "application/json"}};
    waiting.request.body = "{\"a\":1}";
    entries.append(waiting);
    return entries;
}

// The page's start is the moment of the export: the one kept in expected stands in for it.
QByteArray withPageStartOf(QByteArray document, const QByteArray& expected) {
    const QByteArray key = "\"startedDateTime\": \"";
    const qsizetype at = document.lastIndexOf(key) + key.size();
    const qsizetype from = expected.lastIndexOf(key) + key.size();
    document.replace(at, document.indexOf('"', at) - at,
                     expected.mid(from, expected.indexOf('"', from) - from));
    return document;
}

// The document written entry by entry is byte for byte the one the export wrote whole before, raw and
// redacted.
TEST(HarExport, TheDocumentIsByteIdenticalToTheWholeOneWrittenBefore) {
    const QList<TrafficEntry> entries = fixtureTraffic();
    ASSERT_EQ(entries.size(), 4);
    for (const bool redact : {false, true}) {
        SCOPED_TRACE(redact ? "redacted" : "raw");
        const QByteArray expected = fixture(redact ? "export-redacted.har" : "export.har");
        ASSERT_FALSE(expected.isEmpty());
        QByteArray streamed;
        ASSERT_TRUE(writeHarExport(
            entries.size(), [&](qsizetype i) { return entries.at(i); }, redact,
            [&](const char* data, qsizetype size) {
                streamed.append(data, size);
                return true;
            }));
        EXPECT_EQ(withPageStartOf(streamed, expected), expected);
        EXPECT_EQ(withPageStartOf(buildHarExport(entries, redact).value(), expected), expected);
    }
}

// Each entry is handed on as soon as it is encoded: when an entry is read, the one before is written out
// already, and no piece holds more than one entry. A sink that takes no more stops the export there.
TEST(HarExport, EntriesAreHandedOnOneByOne) {
    const QList<TrafficEntry> entries = fixtureTraffic();
    QByteArray handed;
    qsizetype largest = 0;
    QList<qsizetype> asked;
    ASSERT_TRUE(writeHarExport(
        entries.size(),
        [&](qsizetype i) {
            asked.append(i);
            if (i > 0) {
                EXPECT_TRUE(handed.contains(entries.at(i - 1).request.url.toUtf8())) << "entry " << i - 1;
            }
            EXPECT_FALSE(handed.contains(entries.at(i).request.url.toUtf8())) << "entry " << i;
            return entries.at(i);
        },
        false,
        [&](const char* data, qsizetype size) {
            handed.append(data, size);
            largest = std::max(largest, size);
            return true;
        }));
    EXPECT_EQ(asked, QList<qsizetype>({0, 1, 2, 3}));
    qsizetype biggestEntry = 0;
    for (const TrafficEntry& entry : entries) {
        biggestEntry = std::max(biggestEntry, buildHarExport({entry}, false).value().size());
    }
    EXPECT_LE(largest, biggestEntry);

    int pieces = 0;
    asked.clear();
    EXPECT_FALSE(writeHarExport(
        entries.size(),
        [&](qsizetype i) {
            asked.append(i);
            return entries.at(i);
        },
        false, [&](const char*, qsizetype) { return ++pieces < 3; }));
    EXPECT_EQ(asked, QList<qsizetype>({0})) << "the first refused piece ends the export";
}

TEST(HarExport, RequestAndResponseFields) {
    TrafficEntry withBody = makeEntry("1", "POST", "https://api.test/upload", 1700000000123);
    withBody.request.body = QByteArray("\x00", 1);
    withBody.request.version = "HTTP/2";
    withBody.durationMs = 250;
    withBody.response = makeResponse(204, {}, {{"content-type", "text/plain"}});

    TrafficEntry pending = makeEntry("2", "GET", "", 5);
    pending.scheme = "http";
    pending.host = "example.org:8080";
    pending.request.path = "/p?q=1";
    // The MIME type is found whatever the spelling of the header name.
    pending.request.headers = {{"CONTENT-TYPE", "application/x-www-form-urlencoded"}};
    pending.request.body = "a=1";

    const json entries = exportJson({withBody, pending}).at("log").at("entries");

    const json& a = entries[0];
    EXPECT_EQ(a.at("startedDateTime"), "2023-11-14T22:13:20.123Z");
    EXPECT_EQ(a.at("time"), 250.0);
    EXPECT_EQ(a.at("timings").at("wait"), 250.0);
    EXPECT_EQ(a.at("request").at("httpVersion"), "HTTP/2");
    EXPECT_EQ(a.at("request").at("postData"),
              json({{"mimeType", "application/octet-stream"}, {"text", "AA=="}, {"encoding", "base64"}}));
    EXPECT_EQ(a.at("request").at("bodySize"), 1);
    EXPECT_EQ(a.at("request").at("headersSize"), -1);
    EXPECT_EQ(a.at("response").at("status"), 204);
    EXPECT_EQ(a.at("response").at("content"), json({{"size", 0}, {"mimeType", "text/plain"}}));
    EXPECT_EQ(a.at("response").at("redirectURL"), "");

    const json& b = entries[1];
    EXPECT_EQ(b.at("request").at("url"), "http://example.org:8080/p?q=1");
    EXPECT_EQ(b.at("request").at("queryString"), json::parse(R"([{"name":"q","value":"1"}])"));
    EXPECT_EQ(b.at("request").at("postData").at("mimeType"), "application/x-www-form-urlencoded");
    EXPECT_EQ(b.at("time"), 0.0);
    EXPECT_EQ(b.at("response"), json::parse(R"({"status":0,"statusText":"Pending","httpVersion":"HTTP/1.1",
        "cookies":[],"headers":[],"content":{"size":0,"mimeType":"application/octet-stream"},"redirectURL":"",
        "headersSize":-1,"bodySize":0})"));

    TrafficEntry noBody = makeEntry("3", "GET", "https://api.test/", 1);
    EXPECT_FALSE(exportJson({noBody}).at("log").at("entries")[0].at("request").contains("postData"));
}

// A body the proxy kept only the first bytes of is exported as it was kept, with a note of how much of how
// much; a whole one carries no note.
TEST(HarExport, BodiesCutAtTheCaptureLimitAreNoted) {
    TrafficEntry cut = makeEntry("1", "POST", "https://api.test/upload", 1);
    cut.request.body = QByteArray(1536, 'a');
    cut.request.cutBodySize = 3u * 1024 * 1024;
    cut.response = makeResponse(200, {}, {{"content-type", "text/plain"}});
    cut.response->body = QByteArray(2048, 'b');
    cut.response->cutBodySize = 1073741824ULL;
    TrafficEntry whole = makeEntry("2", "POST", "https://api.test/upload", 2);
    whole.request.body = "a=1";
    whole.response = makeResponse(200, {}, {{"content-type", "text/plain"}});
    whole.response->body = "ok";

    const json entries = exportJson({cut, whole}).at("log").at("entries");
    EXPECT_EQ(entries[0].at("request").at("postData").at("comment"),
              "Only the first 1.5 KB of 3.0 MB was captured");
    EXPECT_EQ(entries[0].at("response").at("content").at("comment"),
              "Only the first 2.0 KB of 1.0 GB was captured");
    EXPECT_EQ(entries[0].at("response").at("content").at("size"), 2048);
    EXPECT_FALSE(entries[1].at("request").at("postData").contains("comment"));
    EXPECT_FALSE(entries[1].at("response").at("content").contains("comment"));
}

// The proxy's entry for an exchange whose bodies it could not keep (its body file could not be written): read
// by either reader of entries, the export says why each body is empty.
TEST(HarExport, BodiesTheProxyCouldNotKeepSayWhy) {
    const std::string text =
        R"({"id":"e7","host":"api.test","scheme":"https","request":{"method":"POST","url":"https://api.test/up",)"
        R"("path":"/up","version":"HTTP/1.1","headers":{},"body":[],"timestamp":1},"response":{"status_code":200,)"
        R"("status_text":"OK","version":"HTTP/1.1","headers":{"Content-Type":"text/plain"},"body":[],)"
        R"("timestamp":2},"duration_ms":1,"request_body_not_kept":"body not kept: the disk is full",)"
        R"("response_body_not_kept":"body not kept: the disk is full"})";
    struct Reader {
        const char* name;
        std::function<std::optional<TrafficEntry>()> read;
    };
    const Reader readers[] = {
        {"the full entry reader", [&] { return TrafficEntryReader().read(QByteArray::fromStdString(text)); }},
        {"the JSON reader", [&] { return TrafficEntry::fromJson(json::parse(text)); }},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        const std::optional<TrafficEntry> entry = reader.read();
        ASSERT_TRUE(entry.has_value());
        const json exported = exportJson({*entry}).at("log").at("entries")[0];
        EXPECT_EQ(exported.at("request").at("postData").at("comment"), "body not kept: the disk is full");
        EXPECT_EQ(exported.at("response").at("content").at("comment"), "body not kept: the disk is full");
        EXPECT_EQ(exported.at("response").at("content").at("size"), 0);
    }
}

TEST(HarExport, HeaderOrderAndRedaction) {
    const HeaderMap headers = {
        {"user-agent", "ua"}, {"content-type", "text/plain"}, {"Accept", "*/*"},
        {"Host", "api.test"}, {"Authorization", "Bearer x"},  {"Cookie", "s=1"},
        {"X-Api-Key", "k"},   {"x-user-token", "t"},          {"Proxy-Authorization", "p"}};
    QStringList names;
    for (const auto& h : harHeaderList(headers, false)) {
        names.append(h.name);
    }
    EXPECT_EQ(names, QStringList({"Accept", "Authorization", "content-type", "Cookie", "Host",
                                  "Proxy-Authorization", "user-agent", "X-Api-Key", "x-user-token"}));

    TrafficEntry entry = makeEntry("1", "GET", "https://api.test/?token=secret", 1);
    entry.request.headers = headers;
    entry.request.body = "token=secret";
    entry.response = makeResponse(200, "secret", {{"Set-Cookie", "s=2"}, {"ETag", "e"}});

    const json raw = exportJson({entry}, false).at("log").at("entries")[0];
    const json hidden = exportJson({entry}, true).at("log").at("entries")[0];
    auto value = [](const json& list, const std::string& name) {
        for (const auto& h : list) {
            if (h.at("name") == name) {
                return h.at("value").get<std::string>();
            }
        }
        return std::string("<missing>");
    };
    for (const char* name : {"Authorization", "Cookie", "X-Api-Key", "x-user-token", "Proxy-Authorization"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(value(hidden.at("request").at("headers"), name), "<redacted>");
        EXPECT_NE(value(raw.at("request").at("headers"), name), "<redacted>");
    }
    EXPECT_EQ(value(hidden.at("response").at("headers"), "Set-Cookie"), "<redacted>");
    EXPECT_EQ(value(hidden.at("response").at("headers"), "ETag"), "e");
    EXPECT_EQ(value(hidden.at("request").at("headers"), "user-agent"), "ua");
    // Only header values are hidden.
    EXPECT_EQ(hidden.at("request").at("url"), raw.at("request").at("url"));
    EXPECT_EQ(hidden.at("request").at("postData"), raw.at("request").at("postData"));
    EXPECT_EQ(hidden.at("response").at("content"), raw.at("response").at("content"));
}

QByteArray bytesOf(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

TEST(HarExport, ResponseContentIsTheDecodedBody) {
    const std::string page = R"({"items":[{"id":1,"name":"caf\u00e9 \u2014 ok"}],"next":null})";
    // A listing of a few kilobytes, as an API sends it: its codings save most of its bytes.
    std::string listing = R"({"items":[)";
    for (int i = 0; i < 60; ++i) {
        listing += std::string(i ? "," : "") + R"({"id":)" + std::to_string(i) + R"(,"name":"item )" + std::to_string(i) +
                   R"(","state":"active"})";
    }
    listing += "]}";
    QByteArray png("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x00\x01", 20);
    const std::string image(png.constData(), size_t(png.size()));
    const auto saved = [](const std::string& coded, const std::string& decoded) {
        return qint64(decoded.size()) - qint64(coded.size());
    };
    struct Case {
        const char* name;
        QString coding;
        QByteArray stored;
        QByteArray decoded;
        bool asText;
        std::optional<qint64> compression;
    } cases[] = {
        {"gzip listing", "gzip", bytesOf(fixtures::gzip(listing)), bytesOf(listing), true,
         saved(fixtures::gzip(listing), listing)},
        {"br listing", "br", bytesOf(fixtures::brotli(listing)), bytesOf(listing), true,
         saved(fixtures::brotli(listing), listing)},
        {"deflate listing", "deflate", bytesOf(fixtures::zlibWrapped(listing)), bytesOf(listing), true,
         saved(fixtures::zlibWrapped(listing), listing)},
        {"stacked codings", "gzip, br", bytesOf(fixtures::brotli(fixtures::gzip(listing))), bytesOf(listing), true,
         saved(fixtures::brotli(fixtures::gzip(listing)), listing)},
        // Codings that made a small body larger saved nothing.
        {"gzip of a short page", "gzip", bytesOf(fixtures::gzip(page)), bytesOf(page), true, std::nullopt},
        {"gzip binary", "gzip", bytesOf(fixtures::gzip(image)), png, false, std::nullopt},
        {"identity text", "", bytesOf(page), bytesOf(page), true, std::nullopt},
        {"identity binary", "identity", png, png, false, std::nullopt},
        // A capture cut short cannot be decoded: its bytes are written as received.
        {"gzip cut short", "gzip", bytesOf(fixtures::gzip(page)).left(12), bytesOf(fixtures::gzip(page)).left(12),
         false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrafficEntry entry = makeEntry("1", "GET", "https://api.test/items", 1);
        HeaderMap headers{{"Content-Type", "application/json"}};
        if (!c.coding.isEmpty()) {
            headers.insert("Content-Encoding", c.coding);
        }
        entry.response = makeResponse(200, c.stored, headers);
        const json response = exportJson({entry}).at("log").at("entries")[0].at("response");
        const json& content = response.at("content");

        EXPECT_EQ(content.at("size"), c.decoded.size());
        EXPECT_EQ(response.at("bodySize"), c.stored.size());
        if (c.compression) {
            // Bytes saved: a positive count, the decoded size less the size on the wire.
            EXPECT_GT(*c.compression, 1000);
            EXPECT_EQ(content.at("compression"), *c.compression);
        } else {
            EXPECT_FALSE(content.contains("compression")) << content.dump();
        }
        if (c.asText) {
            EXPECT_EQ(content.at("text"), c.decoded.toStdString());
            EXPECT_FALSE(content.contains("encoding"));
        } else {
            EXPECT_EQ(content.at("encoding"), "base64");
            EXPECT_EQ(content.at("text"), c.decoded.toBase64().toStdString());
        }
        // The headers stay as captured.
        EXPECT_EQ(response.at("headers").size(), size_t(headers.size()));
    }
}

TEST(HarExport, QueryItemsAndDates) {
    const QList<HARQuery> items = harQueryList("https://a.test/p?first=1&flag&space=a%20b&plus=a+b");
    EXPECT_EQ(items, QList<HARQuery>({{"first", "1"}, {"flag", ""}, {"space", "a b"}, {"plus", "a+b"}}));
    EXPECT_TRUE(harQueryList("https://a.test/p").isEmpty());
    EXPECT_TRUE(harQueryList("").isEmpty());

    EXPECT_EQ(harTimestampText(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(harTimestampText(1709630130120), "2024-03-05T09:15:30.120Z");
    // Values no date can hold are clamped, not wrapped.
    EXPECT_EQ(harTimestampText(std::numeric_limits<quint64>::max()), "9999-12-31T23:59:59.999Z");
}

} // namespace
