// Snapshots, filter state, pins and entry serialisation.
#include "EngineTestFixture.h"

#include "server/ProxyServer.h"
#include "store/Entry.h"
#include "store/Filter.h"
#include "store/TrafficStore.h"
#include "upstream/UpstreamProxy.h"

#include <algorithm>
#include <map>
#include <random>

using namespace ostrevo::test;
using namespace ostrevo::core;
using nlohmann::json;

namespace {

EntryRecord record(std::uint64_t seq, const std::string& host, const std::string& path, int status = 200) {
    EntryRecord r;
    r.seq = seq;
    r.host = host;
    r.scheme = "https";
    r.request.method = "GET";
    r.request.path = path;
    r.request.url = "https://" + host + path;
    r.request.timestamp = 1700000000000 + seq;
    r.request.headers = {{"Host", host}};
    if (status) {
        r.response = RecordedResponse{};
        r.response->statusCode = status;
        r.response->statusText = "X";
        r.response->timestamp = r.request.timestamp + 5;
    }
    return r;
}

TEST(EntrySerialisation, EscapesTextAndKeepsInvalidUtf8Readable) {
    auto r = record(7, "api.example.test", "/a/b?c=\"d\"");
    r.request.headers = {{"X-Ctl", std::string("a\x01\tb")},
                         {"X-Bad", std::string("\xff\xfe ok")},
                         {"X-Late", std::string("ok \"\xff")},
                         {"X-Utf8", "caf\xc3\xa9 \\"}};
    r.request.body = std::make_shared<const std::string>(std::string("\x00\xff", 2));
    r.appName = "curl";
    const auto full = json::parse(serializeEntry(r, true));
    EXPECT_EQ(full["id"], "e7");
    EXPECT_EQ(full["request"]["path"], "/a/b?c=\"d\"");
    EXPECT_EQ(full["request"]["headers"]["X-Ctl"], std::string("a\x01\tb"));
    EXPECT_EQ(full["request"]["headers"]["X-Bad"], "\xEF\xBF\xBD\xEF\xBF\xBD ok");
    EXPECT_EQ(full["request"]["headers"]["X-Late"], "ok \"\xEF\xBF\xBD");
    EXPECT_EQ(full["request"]["headers"]["X-Utf8"], "caf\xc3\xa9 \\");
    EXPECT_EQ(full["request"]["body"], json::array({0, 255}));
    EXPECT_EQ(full["app_name"], "curl");
    EXPECT_EQ(validateEntry(full), "");
    const std::string snap = serializeEntry(r, false);
    EXPECT_EQ(json::parse(snap)["request"]["body"], json::array());
    EXPECT_EQ(snap.find("\\/"), std::string::npos) << "slashes are not escaped";
}

// A byte that needs escaping is escaped wherever it falls in a text, however long: the text reads back as it
// was (an invalid byte as U+FFFD).
TEST(EntrySerialisation, EscapesEachByteWhereverItFallsInTheText) {
    for (const std::size_t size : {1u, 7u, 8u, 15u, 16u, 17u, 31u, 32u, 33u, 47u}) {
        for (std::size_t at = 0; at < size; ++at) {
            for (const char c : {'"', '\\', '\n', '\x01', '\x1f', '\xff'}) {
                std::string value(size, 'v');
                value[at] = c;
                auto r = record(1, "x.test", "/p");
                r.request.headers = {{"X-Value", value}};
                std::string expected = value;
                if (c == '\xff')
                    expected.replace(at, 1, "\xEF\xBF\xBD");
                const std::string text = serializeEntry(r, false);
                const auto parsed = json::parse(text, nullptr, false);
                ASSERT_FALSE(parsed.is_discarded()) << text;
                EXPECT_EQ(parsed["request"]["headers"]["X-Value"], expected)
                    << "size " << size << " at " << at << " byte " << int(static_cast<unsigned char>(c));
            }
        }
    }
}

// The text each entry is stored and pushed as, byte for byte, and where its offsets point in it.
TEST(EntrySerialisation, WritesEachEntryAsThisExactText) {
    const auto under = [] {
        EntryRecord r;
        r.seq = 3;
        r.host = "x.test";
        r.request.method = "GET";
        r.request.url = "http://x.test/a?b=1";
        r.request.path = "/a?b=1";
        r.request.headers = {{"Host", "x.test"}, {"Accept", "*/*"}};
        r.request.timestamp = 1700000000003;
        return r;
    };
    const auto answered = [&] {
        auto r = under();
        r.request.body = std::make_shared<const std::string>(std::string("\x00\xff", 2));
        r.response = RecordedResponse{};
        r.response->statusCode = 200;
        r.response->statusText = "OK";
        r.response->headers = {{"Content-Length", "2"}};
        r.response->body = std::make_shared<const std::string>("ok");
        r.response->timestamp = 1700000000008;
        r.durationMs = 5;
        r.appName = "curl";
        return r;
    };
    const auto escaped = [&] {
        auto r = under();
        r.request.url = "http://x.test/\xff";
        r.request.path = "/\xff";
        r.request.headers = {{"X-Q", "a\"b\\c\x01\td\n"}, {"X-U", "caf\xc3\xa9"}};
        return r;
    };
    const auto everything = [&] {
        auto r = answered();
        r.response->statusCode = 70000;
        r.response->statusText = "";
        r.request.cutBodySize = 100;
        r.response->cutBodySize = 200;
        r.request.bodyNotKept = "disk full";
        r.response->bodyNotKept = "too \"big\"";
        r.mapLocal = r.isWebSocket = r.breakpointUserAbort = r.receiving = true;
        return r;
    };
    const std::string head = R"({"id":"e3","host":"x.test","scheme":"http","request":{"method":"GET",)"
                             R"("url":"http://x.test/a?b=1","path":"/a?b=1","version":"HTTP/1.1",)"
                             R"("headers":{"Host":"x.test","Accept":"*/*"},"body":)";
    const std::string answer = R"({"status_code":200,"status_text":"OK","version":"HTTP/1.1",)"
                               R"("headers":{"Content-Length":"2"},"body":)";
    struct Case {
        const char* what;
        EntryRecord record;
        bool full;
        std::string text;
    };
    const Case cases[] = {
        {"a request under way", under(), false, head + R"([],"timestamp":1700000000003}})"},
        {"the same in full", under(), true, head + R"([],"timestamp":1700000000003}})"},
        {"answered and named", answered(), false,
         head + R"([],"timestamp":1700000000003},"response":)" + answer +
             R"([],"timestamp":1700000000008},"duration_ms":5,"app_name":"curl"})"},
        {"answered and named, in full", answered(), true,
         head + R"([0,255],"timestamp":1700000000003},"response":)" + answer +
             R"([111,107],"timestamp":1700000000008},"duration_ms":5,"app_name":"curl"})"},
        {"text to escape, and bytes that are not UTF-8", escaped(), false,
         "{\"id\":\"e3\",\"host\":\"x.test\",\"scheme\":\"http\",\"request\":{\"method\":\"GET\","
         "\"url\":\"http://x.test/\xEF\xBF\xBD\",\"path\":\"/\xEF\xBF\xBD\",\"version\":\"HTTP/1.1\","
         "\"headers\":{\"X-Q\":\"a\\\"b\\\\c\\u0001\\td\\n\",\"X-U\":\"caf\xc3\xa9\"},\"body\":[],"
         "\"timestamp\":1700000000003}}"},
        {"every mark an entry may carry", everything(), false,
         head + R"([],"timestamp":1700000000003},"response":{"status_code":65535,"status_text":"",)"
                R"("version":"HTTP/1.1","headers":{"Content-Length":"2"},"body":[],"timestamp":1700000000008},)"
                R"("duration_ms":5,"app_name":"curl","request_body_truncated":true,"request_body_size":100,)"
                R"("response_body_truncated":true,"response_body_size":200,"request_body_not_kept":"disk full",)"
                R"("response_body_not_kept":"too \"big\"","map_local":true,"is_websocket":true,)"
                R"("breakpoint_user_abort":true,"receiving":true})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BodyOffsets offsets;
        const std::string text = serializeEntry(c.record, c.full, &offsets);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(text.substr(offsets.host, 7), "x.test\"");
        EXPECT_EQ(text.substr(offsets.method, 4), "GET\"");
        EXPECT_EQ(text.substr(offsets.url, 14), "http://x.test/");
        EXPECT_EQ(text.substr(offsets.path - 8, 9), "\"path\":\"/");
        EXPECT_EQ(text.substr(offsets.request, 1), "[");
        EXPECT_EQ(text.substr(offsets.request - 7, 7), "\"body\":");
        if (c.record.response)
            EXPECT_EQ(text.substr(offsets.response - 7, 8), "\"body\":[");
        else
            EXPECT_EQ(offsets.response, 0u);
        EXPECT_EQ(serializeEntry(c.record, c.full), text) << "the same without offsets";
        EXPECT_EQ(validateEntry(json::parse(text)), "");
    }
}

TEST(EntrySerialisation, RepeatedHeadersJoinUnderTheFirstSpelling) {
    HeaderMap headers;
    addJoinedHeader(headers, "Accept", "a");
    addJoinedHeader(headers, "accept", "b");
    addJoinedHeader(headers, "Set-Cookie", "x=1");
    addJoinedHeader(headers, "set-cookie", "y=2");
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0], (std::pair<std::string, std::string>{"Accept", "a, b"}));
    EXPECT_EQ(headers[1], (std::pair<std::string, std::string>{"Set-Cookie", "x=1\ny=2"}));
}

struct ClassCase {
    const char* name;
    std::string host;
    std::string path;
    HeaderMap headers;
    std::uint8_t flags;
};

void PrintTo(const ClassCase& c, std::ostream* os) {
    *os << c.name;
}

class Classification : public ::testing::TestWithParam<ClassCase> {};

TEST_P(Classification, MatchesTheAppsFilterTypes) {
    auto r = record(1, GetParam().host, GetParam().path);
    r.request.headers = GetParam().headers;
    EXPECT_EQ(classifyEntry(r), GetParam().flags);
}

INSTANTIATE_TEST_SUITE_P(
    Types, Classification,
    ::testing::Values(
        ClassCase{"graphqlPath", "x.test", "/graphql", {}, kFlagGraphql},
        ClassCase{"graphqlPiece", "x.test", "/v1/GraphQL?x", {}, kFlagGraphql},
        ClassCase{"apolloHeader", "x.test", "/q", {{"apollographql-client-name", "w"}}, kFlagGraphql},
        ClassCase{"graphqlHostLabel", "graphql.x.test", "/q", {}, kFlagGraphql},
        ClassCase{"grpcIsNotRest", "x.test", "/api/x", {{"Content-Type", "application/grpc"}}, kFlagGrpc},
        ClassCase{"jsonBody", "x.test", "/p", {{"content-type", "application/json"}}, kFlagRestApi},
        ClassCase{"mixedCaseType", "x.test", "/p", {{"CONTENT-TYPE", "Application/JSON; charset=UTF-8"}},
                  kFlagRestApi},
        ClassCase{"mixedCaseGrpc", "x.test", "/api/x", {{"Content-Type", "Application/gRPC+proto"}}, kFlagGrpc},
        ClassCase{"acceptXml", "x.test", "/p", {{"Accept", "text/xml"}}, kFlagRestApi},
        ClassCase{"apiPathPrefix", "x.test", "/apiv2", {}, kFlagRestApi},
        ClassCase{"apiHost", "api.x.test", "/", {}, kFlagRestApi},
        ClassCase{"dashApiHost", "my-api.x.test", "/", {}, kFlagRestApi},
        ClassCase{"plainPage", "www.x.test", "/index.html", {{"Accept", "text/html"}}, 0},
        ClassCase{"exactNameWinsOverEarlierCase", "x.test", "/p",
                  {{"Content-Type", "application/grpc"}, {"content-type", "text/plain"}}, 0},
        ClassCase{"firstOfOtherCasesCounts", "x.test", "/p",
                  {{"Content-Type", "application/grpc"}, {"CONTENT-TYPE", "text/plain"}}, kFlagGrpc},
        ClassCase{"typeAfterOtherHeaders", "x.test", "/p",
                  {{"Accept", "text/html"}, {"X-Id", "1"}, {"Content-Type", "application/xml"}}, kFlagRestApi},
        ClassCase{"apolloHeaderAfterOthers", "x.test", "/q",
                  {{"Content-Type", "application/json"}, {"X-Apollo-Operation-Name", "q"}}, kFlagGraphql},
        ClassCase{"graphqlInAnyName", "x.test", "/q", {{"Accept", "text/html"}, {"X-GraphQL-Client", "w"}},
                  kFlagGraphql},
        ClassCase{"acceptGraphql", "x.test", "/q", {{"accept", "application/graphql-response+json"}},
                  kFlagGraphql},
        ClassCase{"acceptLongerNameIsNotAccept", "x.test", "/p", {{"Accept-Encoding", "application/json"}}, 0},
        // Longer texts, the word across and at the end of sixteen-byte steps.
        ClassCase{"graphqlPastSixteenBytes", "x.test", "/aaaaaaaaaaaaaa/GraphQL", {}, kFlagGraphql},
        ClassCase{"graphqlAtTheEnd", "x.test", "/v1/operations/run/graphql", {}, kFlagGraphql},
        ClassCase{"longNameEndingInGraphql", "x.test", "/p", {{"X-Client-Library-GRAPHQL", "w"}}, kFlagGraphql},
        ClassCase{"longQueryWithoutTheWord", "x.test", "/search?q=quick+quiz&page=2",
                  {{"Accept", "text/html"}, {"X-Requested-With-Query", "q"}}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SnapshotFilter, PinsAndTypesNarrowTheList) {
    TrafficStore store(nullptr);
    store.insert(makeVersion(record(1, "api.example.test", "/v1/users", 200)));
    store.insert(makeVersion(record(2, "www.example.test", "/index.html", 404)));
    store.insert(makeVersion(record(3, "api.example.test", "/v2/items", 0)));
    store.insert(makeVersion(record(4, "other.test", "/graphql", 500)));
    const auto ids = [&](const char* filter) {
        auto state = FilterState::parse(filter);
        EXPECT_TRUE(state.has_value()) << filter;
        std::vector<std::string> out;
        for (const auto& e : json::parse(store.buildSnapshot(*state, 0)))
            out.push_back(e["id"]);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(ids(R"({"show_all":true,"filter_type":"all","pinned_patterns":[]})"),
              (V{"e1", "e2", "e3", "e4"}));
    const std::string pin = R"({"id":"P1","name":"n","domain":" API.example.test ","created_at":1})";
    EXPECT_EQ(ids((R"({"show_all":false,"filter_type":"all","pinned_patterns":[)" + pin + "]}").c_str()),
              (V{"e1", "e3"}));
    const std::string prefixed =
        R"({"id":"P2","name":"n","domain":"api.example.test","path_prefix":"/v2","created_at":1})";
    EXPECT_EQ(ids((R"({"show_all":false,"filter_type":"all","selected_pattern":)" + prefixed +
                   R"(,"pinned_patterns":[)" + pin + "]}")
                      .c_str()),
              (V{"e3"}));
    EXPECT_EQ(ids(R"({"show_all":false,"filter_type":"all","pinned_patterns":[]})"), V{});
    EXPECT_EQ(ids(R"({"show_all":true,"filter_type":"incomplete","pinned_patterns":[]})"), V{"e3"});
    EXPECT_EQ(ids(R"({"show_all":true,"filter_type":"errors","pinned_patterns":[]})"), (V{"e2", "e4"}));
    EXPECT_EQ(ids(R"({"show_all":true,"filter_type":"graphql","pinned_patterns":[]})"), V{"e4"});
    EXPECT_EQ(ids(R"({"show_all":true,"filter_type":"rest_api","pinned_patterns":[]})"), (V{"e1", "e3"}));
}

TEST(SnapshotFilter, InvalidPayloadsAreRefused) {
    for (const char* bad :
         {"", "[]", R"({"show_all":true,"filter_type":"weird","pinned_patterns":[]})",
          R"({"show_all":"yes","filter_type":"all","pinned_patterns":[]})",
          R"({"show_all":true,"filter_type":"all"})",
          R"({"show_all":true,"filter_type":"all","pinned_patterns":[{"id":"x"}]})",
          R"({"show_all":true,"filter_type":"all","pinned_patterns":[],"selected_pattern":{"id":1}})"})
        EXPECT_FALSE(FilterState::parse(bad).has_value()) << bad;
}

TEST(SnapshotOrder, OldestFirstWhateverTheInsertOrder) {
    TrafficStore store(nullptr);
    auto late = record(1, "a.test", "/late");
    late.request.timestamp = 2000;
    auto early = record(2, "a.test", "/early");
    early.request.timestamp = 1000;
    store.insert(makeVersion(late));
    store.insert(makeVersion(early));
    const auto list = json::parse(store.buildSnapshot(FilterState{}, 0));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["id"], "e2");
    // An update replaces the version in place.
    late.durationMs = 3;
    EXPECT_TRUE(store.update(makeVersion(late)));
    EXPECT_EQ(json::parse(store.buildSnapshot(FilterState{}, 0))[1]["duration_ms"], 3);
    store.clear();
    EXPECT_FALSE(store.update(makeVersion(late))) << "updates of cleared entries are ignored";
}

struct TextCase {
    const char* name;
    std::string host;
    std::string method;
    std::string path;
    bool pinMatches = true; // false where the pin's own JSON replaces invalid UTF-8
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class StoredText : public ::testing::TestWithParam<TextCase> {};

// Host, method, url and path are read back from the stored JSON; text that escaping changes must still
// come back byte for byte, before and after the process name is added.
TEST_P(StoredText, ReadsBackExactlyWhatWasRecorded) {
    const auto& c = GetParam();
    auto r = record(9, c.host, c.path);
    r.request.method = c.method;
    r.request.body = std::make_shared<const std::string>("hi");
    const auto v = makeVersion(r);
    for (const auto& e : {v, withAppName(*v, "curl \"x\"")}) {
        EXPECT_EQ(e->host(), c.host);
        EXPECT_EQ(e->method(), c.method);
        EXPECT_EQ(e->path(), c.path);
        EXPECT_EQ(e->url(), "https://" + c.host + c.path);
        const auto full = json::parse(e->fullJson());
        EXPECT_EQ(full["request"]["body"], json::array({104, 105}));
        EXPECT_EQ(validateEntry(full), "");
    }
    TrafficStore store(nullptr);
    store.insert(v);
    auto state = FilterState::parse(
        json{{"show_all", false},
             {"filter_type", "all"},
             {"pinned_patterns", json::array()},
             {"selected_pattern",
              {{"id", "P"}, {"name", "n"}, {"domain", c.host}, {"path_prefix", c.path}, {"created_at", 1}}}}
            .dump(-1, ' ', false, json::error_handler_t::replace));
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(json::parse(store.buildSnapshot(*state, 0)).size(), c.pinMatches ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StoredText,
    ::testing::Values(TextCase{"plain", "api.example.test", "GET", "/v1/items?a=1"},
                      TextCase{"quoteAndBackslash", "a.test", "POST", "/q?x=\"y\"&p=C:\\dir"},
                      TextCase{"controlCharacters", "a.test", "GET", std::string("/t\x01\tab")},
                      TextCase{"invalidUtf8", "b.test", "GET", std::string("/\xff\xfe/x"), false},
                      TextCase{"unicodeHost", "xn--caf.test", "GET", "/caf\xC3\xA9"},
                      TextCase{"emptyPath", "c.test", "CONNECT", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Versions built one after another on one thread, long and short in turn, each hold their own text: nothing of
// an earlier, longer entry shows in a later one, and building later ones leaves earlier ones as they were.
TEST(StoredText, VersionsBuiltInTurnKeepTheirOwnText) {
    const std::vector<std::string> paths = {"/" + std::string(100 * 1024, 'l'), "/s", "/" + std::string(3000, 'm'),
                                            "/t?q=\"x\""};
    std::vector<EntryPtr> built;
    for (std::size_t i = 0; i < paths.size(); ++i)
        built.push_back(makeVersion(record(i + 1, "h" + std::to_string(i) + ".test", paths[i], i % 2 ? 0 : 200)));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto r = record(i + 1, "h" + std::to_string(i) + ".test", paths[i], i % 2 ? 0 : 200);
        std::string scratch;
        EXPECT_EQ(built[i]->snapshotJson(scratch), serializeEntry(r, false)) << paths[i].substr(0, 16);
        EXPECT_EQ(built[i]->path(), paths[i]);
        EXPECT_EQ(built[i]->host(), r.host);
    }
}

// Many entries arriving a little out of order, some far out of it, with tied request times: the list stays
// ordered by (request time, sequence) and every entry is found, also after changes that move it.
TEST(StoreIndex, LongListsStayOrderedWhereverAnEntryLands) {
    TrafficStore store(nullptr);
    std::mt19937 random(7);
    std::map<std::uint64_t, std::uint64_t> timestampOf;
    const auto put = [&](std::uint64_t seq, std::uint64_t ts, bool update) {
        auto r = record(seq, "a.test", "/" + std::to_string(seq));
        r.request.timestamp = ts;
        timestampOf[seq] = ts;
        if (update)
            EXPECT_TRUE(store.update(makeVersion(r))) << seq;
        else
            store.insert(makeVersion(r));
    };
    for (std::uint64_t seq = 1; seq <= 3000; ++seq) {
        const auto roll = random() % 100;
        // Mostly near the newest, sometimes far back, and now and then tied with many others.
        const std::uint64_t ts = roll < 80 ? 10000 + seq - random() % 8
                                 : roll < 95 ? 10000 + random() % (seq + 1)
                                             : 10000 + seq / 100 * 100;
        put(seq, ts, false);
    }
    for (int i = 0; i < 500; ++i) {
        const std::uint64_t seq = 1 + random() % 3000;
        put(seq, 10000 + random() % 3200, true);
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
    for (const auto& [seq, ts] : timestampOf)
        expected.emplace_back(ts, seq);
    std::sort(expected.begin(), expected.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> stored;
    for (const auto& e : store.ordered())
        stored.emplace_back(e->timestamp, e->seq);
    EXPECT_EQ(stored, expected);
    for (const auto& [seq, ts] : timestampOf) {
        const auto e = store.find(seq);
        ASSERT_TRUE(e) << seq;
        EXPECT_EQ(e->timestamp, ts) << seq;
    }
}

TEST(StoreIndex, FindsUpdatesAndClearsWhateverTheArrivalOrder) {
    TrafficStore store(nullptr);
    // Sequences arrive out of order and timestamps disagree with them; one sequence is never stored.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> arrivals = {
        {5, 1500}, {3, 1300}, {7, 1100}, {4, 1300}, {9, 2000}};
    for (const auto& [seq, ts] : arrivals) {
        auto r = record(seq, "a.test", "/" + std::to_string(seq));
        r.request.timestamp = ts;
        store.insert(makeVersion(r));
    }
    const auto order = [&] {
        std::vector<std::string> out;
        for (const auto& e : json::parse(store.buildSnapshot(FilterState{}, 0)))
            out.push_back(e["id"]);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(order(), (V{"e7", "e3", "e4", "e5", "e9"}));
    for (const auto& [seq, ts] : arrivals)
        ASSERT_TRUE(store.find(entryId(seq))) << seq;
    EXPECT_FALSE(store.find("e6"));
    EXPECT_FALSE(store.find("e100"));
    EXPECT_FALSE(store.find("e1"));
    // A later version with another timestamp moves the entry.
    auto moved = record(7, "a.test", "/7");
    moved.request.timestamp = 1800;
    EXPECT_TRUE(store.update(makeVersion(moved)));
    EXPECT_EQ(order(), (V{"e3", "e4", "e5", "e7", "e9"}));
    EXPECT_EQ(store.find("e7")->timestamp, 1800u);

    const auto dropped = store.clear({4, 9, 6});
    std::vector<std::uint64_t> droppedSeqs;
    for (const auto& e : dropped)
        droppedSeqs.push_back(e->seq);
    EXPECT_EQ(droppedSeqs, (std::vector<std::uint64_t>{3, 5, 7}));
    EXPECT_EQ(order(), (V{"e4", "e9"}));
    EXPECT_FALSE(store.update(makeVersion(record(5, "a.test", "/5"))));
    EXPECT_TRUE(store.update(makeVersion(record(4, "a.test", "/4"))));
    // Entries stored after the clear, one below every kept sequence.
    store.insert(makeVersion(record(2, "a.test", "/2")));
    store.insert(makeVersion(record(12, "a.test", "/12")));
    EXPECT_EQ(store.size(), 4u);
    EXPECT_EQ(store.find("e2")->path(), "/2");
    EXPECT_EQ(store.find("e12")->path(), "/12");
    EXPECT_EQ(store.find("e4")->path(), "/4");
}

TEST_F(EngineTest, FilterStateNarrowsLiveTrafficAndABadPayloadKeepsIt) {
    OriginServer origin;
    ProxyClient client(engine->port());
    ASSERT_TRUE(client.request("GET", origin.base() + "/hello").ok);
    ASSERT_TRUE(client.request("GET", origin.base() + "/status/404").ok);
    waitForEntry("/status/404");
    ASSERT_EQ(engine->setFilterState(R"({"show_all":true,"filter_type":"errors","pinned_patterns":[]})"),
              OSTREVO_OK);
    auto list = snapshot();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["response"]["status_code"], 404);
    EXPECT_EQ(engine->setFilterState(R"({"show_all":true,"filter_type":"nope","pinned_patterns":[]})"),
              OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(snapshot().size(), 1u);

    // Pinned, with the pattern the engine made.
    const auto pin = engine->pinPattern("Local", "127.0.0.1", nullptr);
    ASSERT_TRUE(pin.has_value());
    const std::string filter = R"({"show_all":false,"filter_type":"all","pinned_patterns":[)" + *pin + "]}";
    ASSERT_EQ(engine->setFilterState(filter.c_str()), OSTREVO_OK);
    EXPECT_EQ(snapshot().size(), 2u);
    ASSERT_EQ(engine->setFilterState(R"({"show_all":false,"filter_type":"all","pinned_patterns":[]})"),
              OSTREVO_OK);
    EXPECT_EQ(engine->filteredTraffic(), "[]");
}

TEST(Pins, NewPatternEveryCallAndRestoreKeepsIdentity) {
    Engine engine;
    const auto a = json::parse(*engine.pinPattern("api.test", "api.test", nullptr));
    const auto b = json::parse(*engine.pinPattern("api.test", "api.test", "/v1"));
    EXPECT_NE(a["id"], b["id"]);
    const std::string id = a["id"];
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id, [&] {
        std::string u = id;
        for (auto& c : u)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return u;
    }());
    EXPECT_FALSE(a.contains("path_prefix"));
    EXPECT_EQ(b["path_prefix"], "/v1");
    EXPECT_TRUE(a["created_at"].is_number_unsigned());
    EXPECT_FALSE(engine.pinPattern(nullptr, "x", nullptr).has_value());

    EXPECT_EQ(
        engine.restorePattern(R"({"id":"K","name":"n","domain":"d","path_prefix":null,"created_at":5})"),
        OSTREVO_OK);
    EXPECT_EQ(engine.restorePattern(R"({"id":"K","name":"n","domain":"d","created_at":5})"), OSTREVO_OK);
    EXPECT_EQ(engine.restorePattern(R"({"id":"K","name":"n","created_at":5})"), OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(engine.restorePattern(R"({"id":"K","name":"n","domain":"d","created_at":1.5})"),
              OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(engine.unpinPattern("K"), OSTREVO_OK);
    EXPECT_EQ(engine.unpinPattern("never-held"), OSTREVO_OK);
    EXPECT_EQ(engine.unpinPattern(nullptr), OSTREVO_ERR_INVALID_ARGUMENT);
}

struct PeerCase {
    const char* address;
    bool allowed;
};

void PrintTo(const PeerCase& c, std::ostream* os) {
    *os << c.address;
}

class PeerPolicy : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PeerPolicy, OnlyLocalAndPrivateNetworksMayUseTheProxy) {
    EXPECT_EQ(isAllowedPeerAddress(GetParam().address), GetParam().allowed) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, PeerPolicy,
    ::testing::Values(PeerCase{"127.0.0.1", true}, PeerCase{"127.8.9.10", true}, PeerCase{"10.1.2.3", true},
                      PeerCase{"172.16.0.1", true}, PeerCase{"172.31.255.255", true},
                      PeerCase{"172.32.0.1", false}, PeerCase{"192.168.1.20", true},
                      PeerCase{"169.254.3.4", true}, PeerCase{"100.64.0.1", true},
                      PeerCase{"100.128.0.1", false}, PeerCase{"8.8.8.8", false}, PeerCase{"::1", true},
                      PeerCase{"fe80::1", true}, PeerCase{"fd12::1", true}, PeerCase{"2001:db8::1", false},
                      PeerCase{"::ffff:192.168.0.4", true}, PeerCase{"::ffff:1.1.1.1", false}),
    [](const auto& info) {
        std::string name = info.param.address;
        for (auto& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(UpstreamBypass, ListItemsMatchAsTheSettingsPaneDescribes) {
    auto c = UpstreamProxyConfig::parse(
        R"({"enabled":true,"host":" proxy.test ","port":3128,"username":"","password":"","bypassHosts":"localhost, *.corp.example ,*internal.test, [::1],,"})");
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->host, "proxy.test");
    EXPECT_TRUE(c->bypasses("LOCALHOST"));
    EXPECT_TRUE(c->bypasses("a.corp.example"));
    EXPECT_FALSE(c->bypasses("corp.example"));
    EXPECT_TRUE(c->bypasses("internal.test"));
    EXPECT_TRUE(c->bypasses("x.internal.test"));
    EXPECT_TRUE(c->bypasses("[::1]"));
    EXPECT_FALSE(c->bypasses("example.test"));
    EXPECT_EQ(c->authorization(), "");
    for (const char* bad :
         {R"({"enabled":true,"host":"","port":1,"username":"","password":"","bypassHosts":""})",
          R"({"enabled":true,"host":"h","port":0,"username":"","password":"","bypassHosts":""})",
          R"({"enabled":true,"host":"h","port":70000,"username":"","password":"","bypassHosts":""})"})
        EXPECT_FALSE(UpstreamProxyConfig::parse(bad).has_value()) << bad;
}

} // namespace
