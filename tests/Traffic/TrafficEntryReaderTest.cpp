// The On-Demand entry reader against the document reader: the same entries, the same refusals.
#include "Traffic/TrafficEntryReader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

json entryJson() {
    return json{{"id", "e1"},
                {"host", "api.example.test"},
                {"scheme", "https"},
                {"request",
                 {{"method", "POST"},
                  {"url", "https://api.example.test/v1/users?page=2"},
                  {"path", "/v1/users?page=2"},
                  {"version", "HTTP/1.1"},
                  {"headers", {{"Host", "api.example.test"}, {"User-Agent", "curl/8.0"}}},
                  {"body", {104, 105}},
                  {"timestamp", 1700000000000ULL}}},
                {"response",
                 {{"status_code", 200},
                  {"status_text", "OK"},
                  {"version", "HTTP/1.1"},
                  {"headers", {{"Content-Type", "application/json"}}},
                  {"body", {123, 125}},
                  {"timestamp", 1700000000100ULL}}},
                {"duration_ms", 100},
                {"app_name", "Safari"},
                {"map_local", true}};
}

std::optional<TrafficEntry> readText(const std::string& text) {
    TrafficEntryReader reader;
    return reader.read(QByteArray::fromStdString(text));
}

} // namespace

TEST(TrafficEntryReader, ReadsWhatTheDocumentReaderReads) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
    };
    const std::vector<Case> cases = {
        {"complete entry", [](json&) {}},
        {"pending, no flags",
         [](json& j) {
             j.erase("response");
             j.erase("duration_ms");
             j.erase("map_local");
         }},
        {"nulls for the optional keys",
         [](json& j) {
             j["response"] = nullptr;
             j["duration_ms"] = nullptr;
             j["app_name"] = nullptr;
             j["map_local"] = nullptr;
         }},
        {"escaped texts and a header name of any case",
         [](json& j) {
             j["request"]["url"] = "https://h.test/\u00e9?q=\"a\\b\"";
             j["request"]["headers"]["x-\u20ac"] = "line\nbreak";
         }},
        {"bodies out of range give empty bodies",
         [](json& j) {
             j["request"]["body"] = {72, 1.5};
             j["response"]["body"] = {18446744073709551615ULL};
         }},
        {"bodies wrap to their low byte",
         [](json& j) {
             j["request"]["body"] = {256, -1, 65};
         }},
        {"body not an array",
         [](json& j) {
             j["response"]["body"] = {{"a", 1}};
         }},
        {"unknown keys of every kind",
         [](json& j) {
             j["extra"] = {{"a", {1, -2.5e-300, "x", nullptr}}};
         }},
        {"bodies cut at the capture limit",
         [](json& j) {
             j["request_body_size"] = 17000000;
             j["request_body_truncated"] = true;
             j["response_body_truncated"] = true;
             j["response_body_size"] = 1073741824ULL;
         }},
        {"a size without the cut flag", [](json& j) { j["response_body_size"] = 2; }},
    };
    for (const auto& c : cases) {
        json j = entryJson();
        c.change(j);
        const auto expected = TrafficEntry::fromJson(j);
        ASSERT_TRUE(expected.has_value()) << c.name;
        const auto read = readText(j.dump());
        ASSERT_TRUE(read.has_value()) << c.name;
        EXPECT_TRUE(read->identical(*expected)) << c.name;
    }
}

// A body the core cut says how large it was, for the inspector and exports; a whole one has no size.
TEST(TrafficEntryReader, BodiesCutAtTheCaptureLimitKeepTheirWholeSize) {
    json j = entryJson();
    j["response_body_truncated"] = true;
    j["response_body_size"] = 1073741824ULL;
    for (const bool rows : {false, true}) {
        TrafficEntryReader reader(rows ? TrafficEntryReader::Form::row : TrafficEntryReader::Form::full);
        const auto read = reader.read(QByteArray::fromStdString(j.dump()));
        ASSERT_TRUE(read && read->response) << rows;
        EXPECT_EQ(read->response->cutBodySize, std::optional<quint64>(1073741824ULL)) << rows;
        EXPECT_EQ(read->request.cutBodySize, std::nullopt) << rows;
    }
    const auto document = TrafficEntry::fromJson(j);
    ASSERT_TRUE(document && document->response);
    EXPECT_EQ(document->response->cutBodySize, std::optional<quint64>(1073741824ULL));
    const auto again = TrafficEntry::fromJson(document->toJson());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->identical(*document)) << "written back as read";
}

TEST(TrafficEntryReader, RefusesWhatTheDocumentReaderRefuses) {
    const std::string good = entryJson().dump();
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"missing id", replace("\"id\":\"e1\",", "")},
        {"numeric host", replace("\"host\":\"api.example.test\"", "\"host\":5")},
        {"request not an object", replace("\"request\":{", "\"request\":\"GET\",\"x\":{")},
        {"header value not a string", replace("\"curl/8.0\"", "3")},
        {"negative timestamp", replace("1700000000000", "-1")},
        {"fractional timestamp", replace("1700000000000", "1.5")},
        {"timestamp beyond 64 bits", replace("1700000000000", "18446744073709551616")},
        {"status code 70000", replace("\"status_code\":200", "\"status_code\":70000")},
        {"status code -1", replace("\"status_code\":200", "\"status_code\":-1")},
        {"camelCase status code only", replace("\"status_code\"", "\"statusCode\"")},
        {"duration as text", replace("\"duration_ms\":100", "\"duration_ms\":\"100\"")},
        {"flag as 1", replace("\"map_local\":true", "\"map_local\":1")},
        {"response as text", replace("\"response\":{", "\"response\":\"none\",\"x\":{")},
        {"cut body size as text",
         replace("\"map_local\":true", "\"map_local\":true,\"request_body_size\":\"9\"")},
        {"cut flag as 1", replace("\"map_local\":true", "\"map_local\":true,\"response_body_truncated\":1")},
        // Faults of the text itself, also where no one reads.
        {"trailing text", good + "x"},
        {"two values", good + good},
        {"unclosed", good.substr(0, good.size() - 1)},
        {"mismatched brackets in an unknown value",
         replace("{\"app_name\"", "{\"x\":[1,{\"a\":2]},\"app_name\"")},
        {"number beyond a double in an unknown value", replace("{\"app_name\"", "{\"x\":1e400,\"app_name\"")},
        {"misspelt literal in an unknown value", replace("{\"app_name\"", "{\"x\":tru,\"app_name\"")},
        {"comment", replace("{\"app_name\"", "{/*c*/\"app_name\"")},
        {"invalid UTF-8", replace("Safari", "Saf\xc3\x28ri")},
        {"raw control character", replace("Safari", "Saf\nari")},
        {"unknown escape", replace("Safari", "Saf\\qari")},
        {"not an object", "[]"},
        {"empty", ""},
    };
    for (const auto& [name, text] : cases) {
        const auto document = json::parse(text, nullptr, false);
        EXPECT_FALSE(!document.is_discarded() && TrafficEntry::fromJson(document).has_value()) << name;
        EXPECT_FALSE(readText(text).has_value()) << name;
    }
}

TEST(TrafficEntryReader, ReadsInPlaceBeforeOtherTextAndByCopyAtTheEnd) {
    // In a snapshot the rest of the payload follows an element; the reader reads only the element's bytes.
    const std::string element = entryJson().dump();
    const std::string payload = "[" + element + "," + element + "]";
    TrafficEntryReader reader;
    const char* first = payload.data() + 1;
    const auto inPlace = reader.read(first, element.size(), payload.size() - 1);
    const char* last = payload.data() + 2 + element.size();
    const auto copied = reader.read(last, element.size(), element.size() + 1);
    ASSERT_TRUE(inPlace.has_value());
    ASSERT_TRUE(copied.has_value());
    EXPECT_TRUE(inPlace->identical(*copied));
    EXPECT_EQ(inPlace->request.body, QByteArray("hi"));
    EXPECT_TRUE(inPlace->mapLocal);
}

TEST(TrafficEntryReader, RecurringTextsAndHeaderSetsAreKeptOnce) {
    TrafficEntryReader reader;
    json second = entryJson();
    second["id"] = "e2";
    second["request"]["url"] = "https://api.example.test/v1/other";
    const auto a = reader.read(QByteArray::fromStdString(entryJson().dump()));
    const auto b = reader.read(QByteArray::fromStdString(second.dump()));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->host.constData(), b->host.constData());
    EXPECT_EQ(a->request.method.constData(), b->request.method.constData());
    EXPECT_EQ(a->appName->constData(), b->appName->constData());
    EXPECT_TRUE(a->request.headers.isSharedWith(b->request.headers));
    EXPECT_TRUE(a->response->headers.isSharedWith(b->response->headers));
    // Texts of their own stay apart.
    EXPECT_NE(a->request.url, b->request.url);

    // A header set seen before is still checked as a whole entry: a broken one is refused every time.
    std::string broken = entryJson().dump();
    broken.replace(broken.find("\"curl/8.0\""), 10, "3");
    EXPECT_FALSE(reader.read(QByteArray::fromStdString(broken)).has_value());
    EXPECT_FALSE(reader.read(QByteArray::fromStdString(broken)).has_value());
}

// Rows hold their recurring texts once, a path as the end of its url and sizes in 8 bytes: each reads and
// writes back exactly as it came (an absent text or size is not an empty one or zero), and a path changed
// later leaves its url as it was.
TEST(TrafficEntryReader, TextsHeldOnceWriteBackAsTheyCame) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
    };
    const std::vector<Case> cases = {
        {"as captured", [](json&) {}},
        {"an empty app name", [](json& j) { j["app_name"] = ""; }},
        {"no app name", [](json& j) { j.erase("app_name"); }},
        {"empty method, version and status text",
         [](json& j) {
             j["request"]["method"] = "";
             j["request"]["version"] = "";
             j["response"]["status_text"] = "";
         }},
        {"bodies not kept, one reason empty",
         [](json& j) {
             j["request_body_not_kept"] = "";
             j["response_body_not_kept"] = "the body file reached its limit";
         }},
        {"no duration", [](json& j) { j.erase("duration_ms"); }},
        {"a zero duration and bodies cut to nothing of zero size",
         [](json& j) {
             j["duration_ms"] = 0;
             j["request_body_truncated"] = true;
             j["request_body_size"] = 0;
             j["response_body_truncated"] = true;
             j["response_body_size"] = 0;
         }},
        {"a path that is not the url's end", [](json& j) { j["request"]["path"] = "/v1/users"; }},
        {"a path that is the whole url", [](json& j) { j["request"]["path"] = j["request"]["url"]; }},
        {"an empty path", [](json& j) { j["request"]["path"] = ""; }},
        {"a tunnel's authority",
         [](json& j) {
             j["request"]["method"] = "CONNECT";
             j["request"]["url"] = "api.example.test:443";
             j["request"]["path"] = "api.example.test:443";
         }},
        {"non-Latin texts",
         [](json& j) {
             j["host"] = "b\u00fccher.example";
             j["request"]["url"] = "https://b\u00fccher.example/\u20ac/\U0001F600?q=\u00e9";
             j["request"]["path"] = "/\u20ac/\U0001F600?q=\u00e9";
             j["app_name"] = "\u00c9diteur";
         }},
    };
    TrafficEntryReader reader;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json j = entryJson();
        c.change(j);
        const auto document = TrafficEntry::fromJson(j);
        const auto read = reader.read(QByteArray::fromStdString(j.dump()));
        ASSERT_TRUE(document && read);
        EXPECT_EQ(document->toJson().dump(), j.dump());
        EXPECT_EQ(read->toJson().dump(), j.dump());
        EXPECT_TRUE(read->identical(*document));

        TrafficEntry changed = *read;
        const QString url = changed.request.url;
        changed.request.path.append(u'x');
        EXPECT_EQ(changed.request.url, url);
        EXPECT_EQ(changed.request.path,
                  QString::fromStdString(j["request"]["path"].get<std::string>() + "x"));
        TrafficEntry urlGone = *read;
        urlGone.request.url = QString();
        EXPECT_EQ(urlGone.request.path, QString::fromStdString(j["request"]["path"].get<std::string>()));
    }

    // Absent and empty are told apart.
    json empty = entryJson();
    empty["app_name"] = "";
    json none = entryJson();
    none.erase("app_name");
    const auto withEmpty = reader.read(QByteArray::fromStdString(empty.dump()));
    const auto withNone = reader.read(QByteArray::fromStdString(none.dump()));
    ASSERT_TRUE(withEmpty && withNone);
    EXPECT_TRUE(withEmpty->appName.has_value());
    EXPECT_FALSE(withNone->appName.has_value());
    EXPECT_FALSE(withEmpty->identical(*withNone));
    EXPECT_EQ(withEmpty->clientName(), withNone->clientName());
}

// An entry's id is held as a number when it is the core's ("e" and a number) and as its text otherwise (an
// imported file may carry any): every id reads, writes back, compares and hashes as the text it came as, and
// two different texts never hold the same id, whichever reader made them.
TEST(TrafficEntryReader, IdsWriteBackAndCompareAsTheyCame) {
    const std::vector<std::string> ids = {
        "e1",
        "e42",
        "e999999999999999999",
        "e1000000000000000000",
        "e18446744073709551617",
        "e0",
        "e007",
        "e7",
        "e70",
        "E7",
        "e",
        "e12a",
        "e-1",
        "e\u0661\u0662",
        "\u00e91",
        "3F2504E0-4F89-41D3-9A0C-0305E82C3301",
        "3f2504e0-4f89-41d3-9a0c-0305e82c3301",
        "har-1700000000000-0A1B2C3D",
        "replay-1700000000000-0A1B2C3D",
        "id with \"quotes\" and \\",
        "",
    };
    TrafficEntryReader full;
    TrafficEntryReader rows(TrafficEntryReader::Form::row);
    std::vector<EntryId> held;
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        json j = entryJson();
        j["id"] = id;
        const QByteArray text = QByteArray::fromStdString(j.dump());
        const auto document = TrafficEntry::fromJson(j);
        const auto read = full.read(text);
        const auto row = rows.readRow(text);
        ASSERT_TRUE(document && read && row);
        EXPECT_EQ(document->toJson().dump(), j.dump());
        EXPECT_EQ(read->toJson().dump(), j.dump());
        const QString expected = QString::fromStdString(id);
        for (const EntryId& got : {document->id, read->id, row->id}) {
            EXPECT_EQ(got.text(), expected);
            EXPECT_EQ(got, expected);
            EXPECT_EQ(got, document->id);
            EXPECT_EQ(qHash(got, 7), qHash(expected, 7));
            EXPECT_EQ(got.size(), expected.size());
        }
        EXPECT_EQ(EntryId::fromUtf8(id), EntryId(expected));
        held.push_back(row->id);
    }
    for (std::size_t a = 0; a < ids.size(); ++a) {
        for (std::size_t b = 0; b < ids.size(); ++b) {
            SCOPED_TRACE(ids[a] + " against " + ids[b]);
            EXPECT_EQ(held[a] == held[b], a == b);
            EXPECT_EQ(held[a] < held[b], held[a].text() < held[b].text());
        }
    }

    // Copies share the text and outlive the row they came from.
    std::optional<EntryId> kept;
    {
        const auto row = rows.readRow(QByteArray::fromStdString(entryJson().dump()));
        TrafficRow imported = *row;
        imported.id = QStringLiteral("har-1700000000000-0A1B2C3D");
        kept = imported.id;
    }
    EXPECT_EQ(kept->text(), QStringLiteral("har-1700000000000-0A1B2C3D"));
}
