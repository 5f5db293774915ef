// The whole list in the rows form: one record per entry (number, key, size, row text), the same entries as
// the JSON array with what a row reads of each, for every kind of entry.
#include "TestSupport.h"
#include "ostrevo_core.h"
#include "store/BodyFile.h"
#include "store/BodySpill.h"
#include "store/Entry.h"
#include "store/Filter.h"
#include "store/TrafficStore.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ostrevo::core;

namespace {

EntryRecord rowsFormRecord(std::uint64_t seq, const std::string& host, const std::string& path) {
    EntryRecord r;
    r.seq = seq;
    r.host = host;
    r.scheme = "https";
    r.request.method = "GET";
    r.request.path = path;
    r.request.url = "https://" + host + path;
    r.request.timestamp = 1700000000000 + seq;
    r.request.headers = {{"Host", host}, {"Accept", "application/json"}};
    r.request.body = std::make_shared<const std::string>("request body");
    r.response = RecordedResponse{};
    r.response->statusCode = 200;
    r.response->statusText = "OK";
    r.response->headers = {{"Content-Type", "application/json"}};
    r.response->body = std::make_shared<const std::string>("{\"a\":1}");
    r.response->timestamp = r.request.timestamp + 5;
    r.durationMs = 5;
    return r;
}

// The odd entries a list holds.
std::vector<EntryRecord> oddRecords() {
    std::vector<EntryRecord> records;
    records.push_back(rowsFormRecord(1, "api.example.test", "/plain"));
    auto pending = rowsFormRecord(2, "api.example.test", "/pending");
    pending.response.reset();
    pending.durationMs.reset();
    records.push_back(pending);
    auto socket = rowsFormRecord(3, "ws.example.test", "/socket");
    socket.isWebSocket = true;
    socket.response->statusCode = 101;
    socket.response->statusText = "Switching Protocols";
    socket.response->headers = {{"Upgrade", "websocket"}};
    records.push_back(socket);
    auto failed = rowsFormRecord(4, "down.example.test", "/failed");
    failed.response->statusCode = 502;
    failed.response->statusText = "Connection refused";
    failed.breakpointUserAbort = true;
    records.push_back(failed);
    auto text = rowsFormRecord(5, "bücher.example.test", "/straße?q=\"ß\"&e=\xE2\x82\xAC");
    text.appName = "Navigateur “Ünïcode”";
    text.request.headers.push_back({"X-Name", "Zoë \t\"quoted\"\\"});
    records.push_back(text);
    auto graphql = rowsFormRecord(7, "api.example.test", "/graphql");
    graphql.request.headers = {{"X-APOLLO-Operation-Name", "Feed"},
                               {"apollographql-client-name", "web"},
                               {"Content-Type", "application/json"},
                               {"Cookie", "sid=1"},
                               {"X-Client-Name", "ios"},
                               {"app-name", "Shop"},
                               {"X-App-Name", "Shop"},
                               {"User-Agent", "curl/8"},
                               {"X-Apollo", "no dash after"},
                               {std::string(70, 'h') + "-GraphQL", "long"},
                               {std::string(70, 'h'), "long"},
                               {"X-\"Quoted\"", "escaped"},
                               {"Authorization", "Bearer t"}};
    graphql.response->headers = {{"content-type", "application/json"},
                                 {"Set-Cookie", "a=1"},
                                 {"Date", "Tue"},
                                 {"Accept", "not the request"}};
    records.push_back(graphql);
    // Texts that spell the keys a row text is cut at.
    auto keys = rowsFormRecord(8, "keys.example.test", "/a,\"headers\":{\"b\":\"c\"},\"response\":{");
    keys.request.headers = {
        {"Cookie", "x\",\"headers\":{\"Accept\":\"y"}, {"headers", "{}"}, {"Accept", ",\"response\":{"}};
    keys.response->headers = {{"response", "{"}, {"Content-Type", "text/plain"}};
    keys.appName = ",\"headers\":{";
    records.push_back(keys);
    auto huge = rowsFormRecord(6, "big.example.test", "/huge");
    huge.request.headers.push_back({"User-Agent", std::string(300 * 1024, 'u')});
    huge.response->headers.push_back({"Set-Cookie", std::string(100 * 1024, 'c')});
    huge.mapLocal = true;
    records.push_back(huge);
    return records;
}

struct RowsRecord {
    std::uint64_t number;
    std::uint64_t key;
    std::string json;
};

std::uint64_t littleEndianAt(const char* p, int width) {
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value |= std::uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
    return value;
}

// The records of a rows-form buffer; a record running past the end fails the test.
std::vector<RowsRecord> rowsRecords(const TrafficStore& store, const FilterState& filter,
                                    const std::vector<std::uint64_t>& heldKeys = {}) {
    std::size_t size = 0;
    char* out = store.buildRowsMalloc(filter, heldKeys, 4, &size);
    EXPECT_NE(out, nullptr);
    std::vector<RowsRecord> records;
    if (!out)
        return records;
    for (std::size_t i = 4; i < size;) {
        if (size - i < 20) {
            ADD_FAILURE() << "a record head runs past the end";
            break;
        }
        const auto n = static_cast<std::size_t>(littleEndianAt(out + i + 16, 4));
        if (n > size - i - 20) {
            ADD_FAILURE() << "a record runs past the end";
            break;
        }
        records.push_back(
            {littleEndianAt(out + i, 8), littleEndianAt(out + i + 8, 8), std::string(out + i + 20, n)});
        i += 20 + n;
    }
    std::free(out);
    return records;
}

// What a row reads of an entry's JSON: every header a row keeps by the rows form's rule, and those the rule
// lets through unjudged (a request's name over 64 bytes, an escaped or non-ASCII name); no other.
nlohmann::json rowOf(nlohmann::json entry) {
    const auto keep = [](const std::string& name, bool response) {
        if (std::any_of(name.begin(), name.end(),
                        [](unsigned char c) { return c < 0x20 || c >= 0x80 || c == '"' || c == '\\'; }) ||
            (!response && name.size() > 64))
            return true;
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (response)
            return lower == "content-type";
        return lower == "content-type" || lower == "accept" || lower == "user-agent" ||
               lower == "x-app-name" || lower == "app-name" || lower == "x-client-name" ||
               lower.find("graphql") != std::string::npos || lower.rfind("x-apollo-", 0) == 0;
    };
    for (const char* side : {"request", "response"}) {
        if (!entry.contains(side) || !entry[side].is_object())
            continue;
        auto& headers = entry[side]["headers"];
        for (auto it = headers.begin(); it != headers.end();)
            it = keep(it.key(), side == std::string("response")) ? std::next(it) : headers.erase(it);
    }
    return entry;
}

// The names a rows-form text writes of a side's headers.
std::vector<std::string> headerNames(const nlohmann::json& entry, const char* side) {
    std::vector<std::string> names;
    if (entry.contains(side) && entry[side].is_object())
        for (auto it = entry[side]["headers"].begin(); it != entry[side]["headers"].end(); ++it)
            names.push_back(it.key());
    return names;
}

TEST(RowsForm, HoldsEveryEntryOfTheJsonListWithWhatARowReadsAndItsNumber) {
    TrafficStore store(nullptr);
    for (const EntryRecord& r : oddRecords())
        store.insert(makeVersion(r));
    const struct {
        const char* filter;
        std::vector<std::uint64_t> numbers;
    } cases[] = {
        {R"({"show_all":true,"filter_type":"all","pinned_patterns":[]})", {1, 2, 3, 4, 5, 6, 7, 8}},
        {R"({"show_all":false,"filter_type":"all","pinned_patterns":[)"
         R"({"id":"P","name":"n","domain":"api.example.test","created_at":1}]})",
         {1, 2, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        const auto filter = FilterState::parse(c.filter);
        ASSERT_TRUE(filter.has_value());
        const auto records = rowsRecords(store, *filter);
        const auto list = nlohmann::json::parse(store.buildSnapshot(*filter, 0));
        ASSERT_EQ(records.size(), list.size());
        std::vector<std::uint64_t> numbers;
        for (std::size_t i = 0; i < records.size(); ++i) {
            numbers.push_back(records[i].number);
            const auto entry = nlohmann::json::parse(records[i].json);
            // Every field but the headers a row never reads, which are not written.
            const auto row = rowOf(list[i]);
            EXPECT_EQ(entry, row);
            EXPECT_EQ(headerNames(entry, "request"), headerNames(row, "request")) << "in their order";
            EXPECT_EQ(entry["id"], "e" + std::to_string(records[i].number));
            EXPECT_EQ(entry["request"]["body"], nlohmann::json::array()) << "snapshot form: no body bytes";
            // The key is that of the whole text, as pushes carry it.
            std::string scratch;
            const auto whole = store.find(entry["id"].get<std::string>())->snapshotJson(scratch);
            EXPECT_EQ(records[i].key,
                      ostrevo_row_key(reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size()));
        }
        EXPECT_EQ(numbers, c.numbers);
    }
}

// The text of a version whose key the reader holds is left out; a newer version of the same entry is written.
TEST(RowsForm, LeavesOutTheTextOfHeldVersionsOnly) {
    TrafficStore store(nullptr);
    auto records = oddRecords();
    for (const EntryRecord& r : records)
        store.insert(makeVersion(r));
    std::vector<std::uint64_t> held;
    for (const auto& r : rowsRecords(store, FilterState{}))
        held.push_back(r.key);
    std::sort(held.begin(), held.end());
    records[1].response = records[0].response; // the pending one answered
    ASSERT_TRUE(store.update(makeVersion(records[1])));
    const auto rows = rowsRecords(store, FilterState{}, held);
    ASSERT_EQ(rows.size(), records.size());
    for (const auto& r : rows) {
        SCOPED_TRACE(r.number);
        EXPECT_EQ(r.json.empty(), r.number != 2);
        EXPECT_EQ(std::binary_search(held.begin(), held.end(), r.key), r.number != 2);
    }
    EXPECT_EQ(nlohmann::json::parse(rows[1].json)["response"]["status_code"], 200);
}

// A long list is written in slices side by side: every record in its place, held ones without text.
TEST(RowsForm, ALongListKeepsEveryRecordInOrder) {
    TrafficStore store(nullptr);
    constexpr std::uint64_t kCount = 100003;
    for (std::uint64_t seq = 1; seq <= kCount; ++seq)
        store.insert(makeVersion(rowsFormRecord(seq, "api.example.test", "/n/" + std::to_string(seq))));
    std::vector<std::uint64_t> held;
    for (std::uint64_t seq = 1; seq <= kCount; seq += 7)
        held.push_back(store.find(seq)->rowKey);
    std::sort(held.begin(), held.end());
    const auto rows = rowsRecords(store, FilterState{}, held);
    ASSERT_EQ(rows.size(), kCount);
    for (std::uint64_t i = 0; i < kCount; ++i) {
        const auto& r = rows[i];
        ASSERT_EQ(r.number, i + 1);
        ASSERT_EQ(r.key, store.find(i + 1)->rowKey);
        ASSERT_EQ(r.json.empty(), i % 7 == 0) << r.number;
        if (!r.json.empty())
            ASSERT_EQ(nlohmann::json::parse(r.json)["request"]["path"], "/n/" + std::to_string(i + 1));
    }
}

// Entries whose text went to the entry file: every read of the list (the JSON array, the reusable buffer, the
// rows form, a filter by host) and of one entry gives the bytes the entries had in memory; a read asked
// before a clear still gets its entry after the file's name went.
TEST(RowsForm, EntriesWhoseTextIsInTheEntryFileReadAsTheyWereInMemory) {
    const auto dir = ostrevo::test::makeTempDir("entry-file");
    {
        auto records = oddRecords();
        // A head of many headers, with text that needs escaping and text that does not.
        auto longHead = rowsFormRecord(9, "head.example.test", "/head");
        for (int i = 0; i < 300; ++i)
            longHead.request.headers.push_back(
                {"X-Header-" + std::to_string(i), i % 2 ? "Ünïcode “" + std::to_string(i) + "”" : "\t\"q\""});
        records.push_back(longHead);
        // Texts the url does not hold, and a method it does.
        auto apart = rowsFormRecord(10, "apart.example.test", "/elsewhere");
        apart.request.url = "https://origin.example.test/POST/other";
        apart.request.method = "POST";
        records.push_back(apart);
        TrafficStore inMemory(nullptr);
        TrafficStore inFile(nullptr);
        BodySpill spill(0, [&] { return dir; });
        for (const EntryRecord& r : records) {
            const EntryPtr version = makeVersion(r);
            inMemory.insert(version);
            EntryPtr moved = spill.moveTextOut(*version);
            ASSERT_NE(moved, nullptr) << r.seq;
            EXPECT_TRUE(moved->textInFile());
            EXPECT_LT(moved->memoryBytes(), version->memoryBytes()) << r.seq;
            inFile.insert(std::move(moved));
        }
        ASSERT_TRUE(std::filesystem::exists(dir / BodySpill::kEntryFileName));

        for (const EntryRecord& r : records) {
            SCOPED_TRACE(r.seq);
            const EntryPtr v = inFile.find(r.seq);
            EXPECT_EQ(v->fullJson(), serializeEntry(r, true));
            std::string scratch;
            EXPECT_EQ(v->snapshotJson(scratch), serializeEntry(r, false));
            EXPECT_EQ(v->host(), r.host);
            EXPECT_EQ(v->method(), r.request.method);
            EXPECT_EQ(v->url(), r.request.url);
            EXPECT_EQ(v->path(), r.request.path);
            EXPECT_EQ(v->rowKey, inMemory.find(r.seq)->rowKey);
            EXPECT_EQ(v->requestBody().bytes, r.request.body ? *r.request.body : "");
        }
        for (const char* filter : {R"({"show_all":true,"filter_type":"all","pinned_patterns":[]})",
                                   R"({"show_all":false,"filter_type":"all","pinned_patterns":[)"
                                   R"({"id":"P","name":"n","domain":"api.example.test","created_at":1}]})",
                                   R"({"show_all":true,"filter_type":"graphql","pinned_patterns":[]})"}) {
            SCOPED_TRACE(filter);
            const auto state = FilterState::parse(filter);
            ASSERT_TRUE(state.has_value());
            EXPECT_EQ(inFile.buildSnapshot(*state, 0), inMemory.buildSnapshot(*state, 0));
            SnapshotBuffer fromFile;
            SnapshotBuffer fromMemory;
            EXPECT_EQ(inFile.buildSnapshot(*state, fromFile), inMemory.buildSnapshot(*state, fromMemory));
            const auto rows = rowsRecords(inFile, *state);
            const auto expected = rowsRecords(inMemory, *state);
            ASSERT_EQ(rows.size(), expected.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                EXPECT_EQ(rows[i].number, expected[i].number);
                EXPECT_EQ(rows[i].key, expected[i].key);
                EXPECT_EQ(rows[i].json, expected[i].json);
            }
        }

        const EntryPtr held = inFile.find(9);
        (void)inFile.clear();
        spill.restart();
        EXPECT_FALSE(std::filesystem::exists(dir / BodySpill::kEntryFileName));
        EXPECT_EQ(held->fullJson(), serializeEntry(longHead, true));
    }
    std::filesystem::remove_all(dir);
}

TEST(RowsForm, AnEmptyListIsAnEmptyBuffer) {
    TrafficStore store(nullptr);
    EXPECT_TRUE(rowsRecords(store, FilterState{}).empty());
}

} // namespace
