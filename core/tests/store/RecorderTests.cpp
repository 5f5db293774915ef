// The recording side channel: what I/O threads hand over is what the store shows, however it is batched.
#include "TestSupport.h"
#include "store/BodyFile.h"
#include "store/BodySpill.h"
#include "store/Entry.h"
#include "store/Recorder.h"
#include "store/TrafficStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace ostrevo::core;

namespace {

EntryRecord record(std::uint64_t seq, std::string path = "/item") {
    EntryRecord r;
    r.seq = seq;
    r.host = "origin.test";
    r.request.method = "GET";
    r.request.path = path;
    r.request.url = "http://origin.test" + path;
    r.request.timestamp = 1700000000000 + seq;
    r.request.headers = {{"Host", "origin.test"}, {"Accept", "*/*"}};
    return r;
}

EntryRecord answered(EntryRecord r, int status = 200) {
    r.response.emplace();
    r.response->statusCode = status;
    r.response->statusText = "OK";
    r.response->headers = {{"Content-Type", "text/plain"}, {"Set-Cookie", "a=1\nb=2"}};
    r.response->body = std::make_shared<const std::string>("hello");
    r.response->timestamp = r.request.timestamp + 3;
    r.durationMs = 3;
    return r;
}

// Bytes that differ from place to place and from body to body, so a body shifted, cut or taken from another
// entry shows.
Body patterned(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xff);
    return std::make_shared<const std::string>(std::move(bytes));
}

std::string stored(const TrafficStore& store, std::uint64_t seq) {
    const auto v = store.find(seq);
    return v ? v->fullJson() : "";
}

struct RecorderTest : ::testing::Test {
    TrafficStore store{nullptr};
    Recorder recorder{store};
    std::shared_ptr<ClientName> name = [] {
        auto n = std::make_shared<ClientName>();
        n->done = true;
        return n;
    }();
};

} // namespace

// Every field of the record arrives, byte for byte: the entry's JSON is the one the record itself makes.
TEST_F(RecorderTest, StoresWhatWasHandedOver) {
    std::vector<EntryRecord> cases;
    cases.push_back(record(1));
    cases.push_back(answered(record(2)));
    auto odd = answered(record(3, std::string("/bin?\x01\xff\"q\"", 11)));
    odd.request.body = std::make_shared<const std::string>(std::string("\0\x7f\xfe", 3));
    odd.request.version = "HTTP/1.0";
    odd.response->version = "HTTP/1.0";
    odd.scheme = "https";
    odd.appName = "curl";
    odd.mapLocal = true;
    odd.isWebSocket = true;
    odd.breakpointUserAbort = true;
    cases.push_back(odd);
    auto bare = answered(record(4), 0);
    bare.request.headers.clear();
    bare.response->headers.clear();
    bare.response->body.reset();
    cases.push_back(bare);
    // Larger than a ring can take: handed over in a block of its own.
    cases.push_back(answered(record(5, "/" + std::string(300000, 'l'))));
    // Bodies of every size class: copied with the record's text, shared by reference, and both at once.
    auto bodies = answered(record(6));
    bodies.request.body = std::make_shared<const std::string>(std::string(16 << 10, '\x01'));
    bodies.response->body = std::make_shared<const std::string>(std::string((16 << 10) + 1, 'r'));
    cases.push_back(bodies);
    auto large = answered(record(7));
    large.request.body = std::make_shared<const std::string>(std::string(70000, 'q'));
    large.response->body = std::make_shared<const std::string>(std::string(3, '\0'));
    cases.push_back(large);
    auto empty = answered(record(8));
    empty.request.body = std::make_shared<const std::string>();
    empty.response->body = emptyBody();
    cases.push_back(empty);
    // Around the bytes a version keeps in its own block, both bodies together: each side of that bound, and
    // bodies of one batch that must not be confused with each other.
    const std::pair<std::size_t, std::size_t> sizes[] = {
        {1, 1},        {15, 17},       {4000, 16 << 10}, {60000, 10000}, {64 << 10, 1}, {(64 << 10) + 1, 2},
        {0, 64 << 10}, {30000, 34537}, {20000, 70000},
    };
    std::uint64_t seq = 9;
    for (const auto& [request, response] : sizes) {
        auto c = answered(record(seq));
        c.request.body = patterned(request, static_cast<unsigned>(seq));
        c.response->body = patterned(response, static_cast<unsigned>(seq) + 100);
        cases.push_back(c);
        ++seq;
    }
    for (const auto& c : cases)
        recorder.record(c, true, name);
    recorder.flush();
    for (const auto& c : cases)
        EXPECT_EQ(stored(store, c.seq), serializeEntry(c, true)) << "seq " << c.seq;
}

// What lists, filters and rows read of a stored version is what the record itself makes: its type, the four
// texts the filters search, its status, whether it ended, its snapshot text and row key.
TEST_F(RecorderTest, AStoredVersionReadsAsTheRecordMakesIt) {
    const auto with = [](EntryRecord r, auto change) {
        change(r);
        return r;
    };
    const std::vector<EntryRecord> cases = {
        record(1, "/graphql"),
        with(answered(record(2)), [](EntryRecord& r) {
            r.response->headers = {{"content-type", "application/graphql-response+json"}};
        }),
        with(record(3, "/api/x"), [](EntryRecord& r) {
            r.request.headers.push_back({"Content-Type", "application/grpc"});
            r.request.method = "POST";
        }),
        with(answered(record(4, "/v1")), [](EntryRecord& r) {
            r.request.headers = {{"X-Id", "1"}, {"accept", "application/json"}};
            r.request.cutBodySize = 1 << 20;
            r.response->cutBodySize = 2 << 20;
        }),
        with(answered(record(5, "/p")), [](EntryRecord& r) {
            r.host = "graphql.origin.test";
            r.request.method = "PURGE";
            r.response->statusText = "Tab\there \"quoted\"";
            r.durationMs.reset();
            r.receiving = true;
        }),
        with(answered(record(6, "/caf\xc3\xa9?q=\"x\"")), [](EntryRecord& r) {
            r.host = "api.origin.test";
            r.request.url = "http://api.origin.test/caf\xc3\xa9?q=\"x\"";
            r.request.headers = {{"X-GraphQL-Client", "w"}, {"Accept", "text/html"}};
            r.appName = "curl";
            r.breakpointUserAbort = true;
        }),
        with(record(7, "/index.html"), [](EntryRecord& r) { r.request.headers = {{"Accept", "text/html"}}; }),
    };
    for (const auto& c : cases)
        recorder.record(c, true, name);
    recorder.flush();
    for (const auto& c : cases) {
        const auto v = store.find(c.seq);
        ASSERT_TRUE(v) << "seq " << c.seq;
        const auto expected = makeVersion(c);
        std::string a, b;
        EXPECT_EQ(v->snapshotJson(a), expected->snapshotJson(b)) << "seq " << c.seq;
        EXPECT_EQ(v->flags, classifyEntry(c)) << "seq " << c.seq;
        EXPECT_EQ(v->host(), c.host) << "seq " << c.seq;
        EXPECT_EQ(v->method(), c.request.method) << "seq " << c.seq;
        EXPECT_EQ(v->url(), c.request.url) << "seq " << c.seq;
        EXPECT_EQ(v->path(), c.request.path) << "seq " << c.seq;
        EXPECT_EQ(v->statusCode, expected->statusCode) << "seq " << c.seq;
        EXPECT_EQ(v->finished, c.durationMs.has_value()) << "seq " << c.seq;
        EXPECT_EQ(v->rowKey, expected->rowKey) << "seq " << c.seq;
        EXPECT_EQ(stored(store, c.seq), serializeEntry(c, true)) << "seq " << c.seq;
    }
    // The types differ from case to case, so a type taken from the wrong record shows.
    EXPECT_EQ(store.find(1)->flags, kFlagGraphql);
    EXPECT_EQ(store.find(2)->flags, kFlagGraphql);
    EXPECT_EQ(store.find(3)->flags, kFlagGrpc);
    EXPECT_EQ(store.find(4)->flags, kFlagRestApi);
    EXPECT_EQ(store.find(7)->flags, 0);
}

// An exchange's versions built apart, batch by batch: the later ones read as their own record makes them,
// whether their request is the one an earlier version had or changed on the way (a rule, a script), and
// their type follows what came since (a response that says GraphQL).
TEST_F(RecorderTest, EachVersionOfAnExchangeReadsAsItsOwnRecord) {
    const auto with = [](EntryRecord r, auto change) {
        change(r);
        return r;
    };
    const auto streaming = [](EntryRecord r) {
        r.durationMs.reset();
        r.receiving = true;
        return r;
    };
    const auto restCall = [](std::uint64_t seq) {
        auto r = record(seq, "/v1/items");
        r.request.headers = {{"Host", "origin.test"}, {"Accept", "application/json"}};
        return r;
    };
    struct Case {
        const char* what;
        std::vector<EntryRecord> changes; // handed over in turn, each stored before the next
        std::uint8_t type;                // of the last one
    };
    const std::vector<Case> cases{
        {"same request, answered",
         {restCall(1), answered(restCall(1))},
         kFlagRestApi},
        {"a response that says GraphQL",
         {restCall(2), with(answered(restCall(2)),
                            [](EntryRecord& r) {
                                r.response->headers = {{"Content-Type", "application/graphql-response+json"}};
                            })},
         kFlagGraphql},
        {"request rewritten to another path",
         {record(3, "/index.html"), answered(record(3, "/api/items"))},
         kFlagRestApi},
        {"request given a gRPC body type",
         {record(4), with(answered(record(4)),
                          [](EntryRecord& r) {
                              r.request.headers.push_back({"Content-Type", "application/grpc"});
                          })},
         kFlagGrpc},
        {"another host",
         {record(5), with(answered(record(5)), [](EntryRecord& r) { r.host = "graphql.origin.test"; })},
         kFlagGraphql},
        {"escaped request, plain rest",
         {record(6, "/q?\"a\"\t"), answered(record(6, "/q?\"a\"\t"))},
         0},
        {"plain request, escaped rest",
         {record(7), with(answered(record(7)), [](EntryRecord& r) { r.response->statusText = "O\"K\t"; })},
         0},
        {"answered in parts",
         {restCall(8), streaming(answered(restCall(8))), answered(restCall(8))},
         kFlagRestApi},
        // Kept in the same place of the recorder's table as the first one.
        {"a later exchange under way at once",
         {record(257, "/graphql"), answered(record(257, "/graphql"))},
         kFlagGraphql},
    };
    std::size_t turns = 0;
    for (const auto& c : cases)
        turns = std::max(turns, c.changes.size());
    // Interleaved as exchanges run: every exchange's first change, then every second one, and so on.
    for (std::size_t turn = 0; turn < turns; ++turn) {
        for (const auto& c : cases)
            if (turn < c.changes.size())
                recorder.record(c.changes[turn], turn == 0, name);
        recorder.flush();
    }
    for (const auto& c : cases) {
        const EntryRecord& last = c.changes.back();
        const auto v = store.find(last.seq);
        ASSERT_TRUE(v) << c.what;
        const auto expected = makeVersion(last);
        std::string a, b;
        EXPECT_EQ(v->snapshotJson(a), expected->snapshotJson(b)) << c.what;
        EXPECT_EQ(stored(store, last.seq), serializeEntry(last, true)) << c.what;
        EXPECT_EQ(v->flags, c.type) << c.what;
        EXPECT_EQ(v->rowKey, expected->rowKey) << c.what;
        EXPECT_EQ(v->host(), last.host) << c.what;
        EXPECT_EQ(v->url(), last.request.url) << c.what;
        EXPECT_EQ(v->path(), last.request.path) << c.what;
        EXPECT_EQ(v->finished, last.durationMs.has_value()) << c.what;
    }
}

// An entry's first and later changes in one batch make one stored version, the newest.
TEST_F(RecorderTest, KeepsTheNewestChange) {
    recorder.record(record(1), true, name);
    recorder.record(answered(record(1), 404), false, name);
    recorder.flush();
    EXPECT_EQ(stored(store, 1), serializeEntry(answered(record(1), 404), true));
    recorder.record(answered(record(1), 500), false, name);
    recorder.flush();
    EXPECT_EQ(store.find(1)->statusCode, 500);
}

// A change of an entry cleared meanwhile brings nothing back.
TEST_F(RecorderTest, ClearedEntriesStayGone) {
    recorder.record(record(1), true, name);
    recorder.flush();
    store.clear();
    recorder.record(answered(record(1)), false, name);
    recorder.flush();
    EXPECT_EQ(store.size(), 0u);
}

// A client's process name found after its entries were stored reaches them; one known already is in them.
TEST_F(RecorderTest, ClientNameReachesEarlierEntries) {
    // The named copy keeps the bodies of the version it replaces, small and large.
    const auto withBodies = [](std::uint64_t seq) {
        auto r = answered(record(seq));
        r.request.body = patterned(seq == 1 ? 900 : 80000, 3);
        r.response->body = patterned(seq == 1 ? 20000 : 5, 4);
        return r;
    };
    auto slot = std::make_shared<ClientName>();
    recorder.record(withBodies(1), true, slot);
    recorder.record(withBodies(3), true, slot);
    recorder.flush();
    EXPECT_EQ(stored(store, 1), serializeEntry(withBodies(1), true));
    recorder.nameFound(*slot, "curl");
    recorder.record(withBodies(2), true, slot);
    recorder.flush();
    for (std::uint64_t seq : {1, 2, 3}) {
        auto expected = withBodies(seq);
        expected.appName = "curl";
        EXPECT_EQ(stored(store, seq), serializeEntry(expected, true)) << "seq " << seq;
    }
}

// Programs share User-Agents (every copy of curl, every script): a client whose process was not found stays
// unnamed whatever another connection with the same agent was named, before or after it, and another device
// never takes a name of this computer.
TEST_F(RecorderTest, AClientWhoseProcessWasNotFoundStaysUnnamed) {
    auto withAgent = [](std::uint64_t seq, const std::string& agent) {
        auto r = record(seq);
        r.request.headers.emplace_back("User-Agent", agent);
        return r;
    };
    auto connect = [&](std::uint64_t seq, const std::string& agent, std::optional<std::string> process) {
        auto slot = std::make_shared<ClientName>();
        recorder.record(withAgent(seq, agent), true, slot);
        recorder.flush();
        recorder.nameFound(*slot, std::move(process));
        return slot;
    };
    connect(1, "curl/8.5.0", std::nullopt); // before any program with that agent was named
    connect(2, "curl/8.5.0", "othertool");
    auto gone = connect(3, "curl/8.5.0", std::nullopt);
    recorder.record(withAgent(4, "curl/8.5.0"), true, gone); // a later request of the unnamed client
    auto early = std::make_shared<ClientName>();             // named before its first request was stored
    recorder.nameFound(*early, "fifthtool");
    recorder.record(withAgent(5, "curl/8.5.0"), true, early);
    auto phone = std::make_shared<ClientName>(); // another device with the same agent
    phone->remote = true;
    phone->done = true;
    recorder.record(withAgent(6, "curl/8.5.0"), true, phone);
    recorder.flush();

    const std::vector<std::pair<std::uint64_t, std::optional<std::string>>> expected{
        {1, std::nullopt}, {2, "othertool"}, {3, std::nullopt},
        {4, std::nullopt}, {5, "fifthtool"}, {6, std::nullopt}};
    for (const auto& [seq, name] : expected) {
        auto entry = withAgent(seq, "curl/8.5.0");
        entry.appName = name;
        EXPECT_EQ(stored(store, seq), serializeEntry(entry, true)) << "seq " << seq;
    }
}

// Many threads, many times round each ring while the recorder takes records: none lost, none garbled.
TEST_F(RecorderTest, RingsWrapIntact) {
    constexpr int kThreads = 8; // more than there are rings: some share one
    constexpr int kEach = 4000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::uint64_t seq = 1 + t * kEach + i;
                auto r = record(seq, "/" + std::string(seq % 700, 'p'));
                recorder.record(r, true, name);
                recorder.record(answered(std::move(r)), false, name);
            }
        });
    for (auto& t : threads)
        t.join();
    recorder.flush();
    ASSERT_EQ(store.size(), std::size_t{kThreads * kEach});
    for (std::uint64_t seq = 1; seq <= kThreads * kEach; seq += 97)
        EXPECT_EQ(stored(store, seq),
                  serializeEntry(answered(record(seq, "/" + std::string(seq % 700, 'p'))), true));
}

// Once the recorder has stopped, a record handed over is stored at once.
TEST_F(RecorderTest, AfterStopRecordsAreStoredDirectly) {
    recorder.record(record(1), true, name);
    recorder.stop();
    EXPECT_EQ(store.size(), 1u);
    recorder.record(record(2), true, name);
    EXPECT_EQ(stored(store, 2), serializeEntry(record(2), true));
}

// The recorder's own turns tell the store's listener (the notifier) of what they stored, with no flush from
// a reader: a lone request still waiting for its response, and a steady stream of new requests while it
// lasts, so rows under way show before their responses come.
TEST(RecorderNoticeTest, ExchangesUnderWayAreToldWithoutWaitingForTheirEnd) {
    std::mutex mutex;
    std::condition_variable changed;
    int told = 0;
    TrafficStore store([&] {
        {
            std::lock_guard lock(mutex);
            ++told;
        }
        changed.notify_all();
    });
    Recorder recorder(store);
    auto name = std::make_shared<ClientName>();
    name->done = true;
    const auto toldAtLeast = [&](int count, std::chrono::milliseconds most) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, most, [&] { return told >= count; });
    };

    recorder.record(record(1), true, name);
    ASSERT_TRUE(toldAtLeast(1, std::chrono::seconds(10))) << "a lone request under way was never told";
    EXPECT_NE(store.find(1), nullptr);

    // New requests keep coming faster than the recorder's window: each turn holds one under way.
    const int before = [&] {
        std::lock_guard lock(mutex);
        return told;
    }();
    bool toldDuringStream = false;
    for (std::uint64_t seq = 2; seq < 20000 && !toldDuringStream; ++seq) {
        recorder.record(record(seq), true, name);
        toldDuringStream = toldAtLeast(before + 3, std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(toldDuringStream) << "a stream of requests under way was not told while it lasted";

    // The stream has ended: the recorder sees it out and still takes a lone request that comes later.
    const std::uint64_t lone = 20000; // past every sequence number of the stream
    recorder.record(answered(record(lone)), true, name);
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return store.find(lone) != nullptr; }))
        << "a request after the stream was never stored";
    lock.unlock();
    recorder.stop();
}

// Through the recorder's own turns (no reader's flush), however its batches cut an exchange's changes: each
// entry is stored once, in request order, as its last change says, named when its client's name came later,
// and a request whose answer never comes is still stored on its own.
TEST(RecorderTurnsTest, EachEntryIsStoredAsItsLastChangeSays) {
    std::mutex mutex;
    std::condition_variable changed;
    TrafficStore store([&] {
        { std::lock_guard lock(mutex); }
        changed.notify_all();
    });
    Recorder recorder(store);
    const auto storedAs = [&](std::uint64_t seq, const std::string& json) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return stored(store, seq) == json; });
    };
    const auto streaming = [](EntryRecord r) {
        r = answered(std::move(r));
        r.durationMs.reset();
        r.receiving = true;
        return r;
    };
    struct Case {
        const char* what;
        std::vector<EntryRecord> changes; // handed over one by one, the last one waited for
        bool namedLater = false;
    };
    const std::vector<Case> cases{
        {"never answered", {record(1)}},
        {"answered", {record(2), answered(record(2), 404)}},
        {"answered in parts", {record(3), streaming(record(3)), answered(record(3))}},
        {"answered, name found later", {record(4), answered(record(4))}, true},
        {"never answered, name found later", {record(5)}, true},
    };
    std::vector<std::shared_ptr<ClientName>> slots;
    for (const auto& c : cases) {
        auto slot = std::make_shared<ClientName>();
        slot->done = !c.namedLater;
        slots.push_back(slot);
        bool first = true;
        for (const auto& change : c.changes) {
            recorder.record(change, std::exchange(first, false), slot);
            // Once between the changes and once after the last, the recorder has taken what it was handed.
            ASSERT_TRUE(storedAs(change.seq, serializeEntry(change, true))) << c.what;
        }
        if (c.namedLater) {
            recorder.nameFound(*slot, "curl");
            auto expected = c.changes.back();
            expected.appName = "curl";
            EXPECT_TRUE(storedAs(expected.seq, serializeEntry(expected, true))) << c.what;
        }
    }
    // Exchanges handed over together, some answered before the recorder's next turn and some not.
    for (std::uint64_t seq = 6; seq < 40; ++seq)
        recorder.record(record(seq), true, slots[0]);
    for (std::uint64_t seq = 6; seq < 40; seq += 2)
        recorder.record(answered(record(seq)), false, slots[0]);
    for (std::uint64_t seq = 6; seq < 40; ++seq)
        EXPECT_TRUE(storedAs(seq, serializeEntry(seq % 2 ? record(seq) : answered(record(seq)), true)))
            << "seq " << seq;
    std::vector<std::uint64_t> order;
    for (const auto& e : store.ordered())
        order.push_back(e->seq);
    std::vector<std::uint64_t> expected(39);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(order, expected);
    recorder.stop();
}

// A long capture: the entries' own text grows past the memory budget after their bodies were kept in memory.
// The oldest bodies then move to the body file, as few as bring the entries back within the budget; every
// entry reads back as it was recorded, and the move is no change pushed to a reader.
TEST(RecorderBudgetTest, OldestBodiesMoveToTheFileWhenEntriesOutgrowTheBudget) {
    const auto withBodies = [](std::uint64_t seq) {
        auto r = answered(record(seq));
        r.request.body = patterned(1000, static_cast<unsigned>(seq));
        r.response->body = patterned(1200, static_cast<unsigned>(seq) + 50);
        return r;
    };
    // Entries without bodies whose text alone takes a little less than one entry's two bodies.
    const auto textOnly = [](std::uint64_t seq) {
        auto r = answered(record(seq, "/" + std::string(700, 't')));
        r.response->body.reset();
        return r;
    };
    const std::size_t textBytes = makeVersion(textOnly(5))->memoryBytes();
    ASSERT_GT(textBytes * 3, std::size_t{2200} * 2);
    ASSERT_LE(textBytes, std::size_t{2200});
    struct Case {
        const char* name;
        int textEntries; // recorded after the four entries with bodies
        int movedOldest; // of those four, how many (oldest first) have their bodies in the file then
    };
    const Case cases[] = {
        {"within the budget nothing moves", 0, 0},
        {"a little past it the oldest moves", 1, 1},
        {"further past it the oldest ones move", 3, 3},
        {"past it by more than every body all move", 5, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dir = ostrevo::test::makeTempDir("spill");
        std::size_t bodyEntries = 0;
        for (std::uint64_t seq = 1; seq <= 4; ++seq)
            bodyEntries += makeVersion(withBodies(seq))->memoryBytes();
        // Exactly the four entries with bodies fit; a text entry's bytes put the store past it.
        const std::size_t budget = entryMemoryInUse() + bodyEntries;
        {
            TrafficStore store{nullptr};
            BodySpill spill(budget, [&] { return dir; });
            Recorder recorder{store, &spill};
            const auto name = std::make_shared<ClientName>();
            name->done = true;
            std::vector<EntryRecord> recorded;
            for (std::uint64_t seq = 1; seq <= 4; ++seq)
                recorded.push_back(withBodies(seq));
            for (int i = 0; i < c.textEntries; ++i)
                recorded.push_back(textOnly(5 + static_cast<std::uint64_t>(i)));
            for (std::size_t i = 0; i < recorded.size(); ++i) {
                recorder.record(recorded[i], true, name);
                recorder.flush();
                if (i == 3)
                    (void)store.takeChanges();
            }

            for (std::uint64_t seq = 1; seq <= 4; ++seq)
                EXPECT_EQ(store.find(seq)->anyBodyInFile(), static_cast<int>(seq) <= c.movedOldest)
                    << "seq " << seq;
            for (const auto& r : recorded)
                EXPECT_EQ(stored(store, r.seq), serializeEntry(r, true)) << "seq " << r.seq;
            EXPECT_EQ(std::filesystem::exists(dir / BodyFile::kFileName), c.movedOldest > 0);
            // Only the entries recorded since are news to a reader.
            const auto changes = store.takeChanges();
            ASSERT_EQ(changes.changed.size(), static_cast<std::size_t>(c.textEntries));
            for (const auto& v : changes.changed)
                EXPECT_GT(v->seq, 4u);
        }
        std::filesystem::remove_all(dir);
    }
}

// An entry paused at a breakpoint stays through a clear, which starts a new body file; its response comes
// afterwards, past the budget too. Both bodies read back whole: the one written before the clear and the one
// written after it.
TEST(RecorderBudgetTest, AnEntryKeptThroughAClearReadsBothBodiesBackWhenItsResponseComes) {
    const auto dir = ostrevo::test::makeTempDir("spill");
    {
        TrafficStore store{nullptr};
        BodySpill spill(0, [&] { return dir; });
        Recorder recorder{store, &spill};
        const auto name = std::make_shared<ClientName>();
        name->done = true;
        auto paused = record(1);
        paused.request.body = patterned(3000, 1);
        recorder.record(paused, true, name);
        recorder.record(answered(record(2)), true, name);
        recorder.flush();
        ASSERT_TRUE(store.find(1)->anyBodyInFile());

        (void)store.clear({1});
        spill.restart();
        auto released = answered(paused);
        released.response->body = patterned(5000, 2);
        recorder.record(released, false, name);
        auto next = answered(record(3));
        next.response->body = patterned(700, 3);
        recorder.record(next, true, name);
        recorder.flush();

        EXPECT_EQ(stored(store, 1), serializeEntry(released, true));
        EXPECT_EQ(stored(store, 3), serializeEntry(next, true));
        EXPECT_EQ(store.find(2), nullptr);
    }
    std::filesystem::remove_all(dir);
}

// A client's process name found after its entry's bodies moved to the file still names the entry, whose
// bodies read back whole; and a move made from a version the name has replaced meanwhile leaves the named one
// stored.
TEST(RecorderBudgetTest, AClientNameFoundLaterReachesAnEntryWhoseBodiesMoved) {
    const auto dir = ostrevo::test::makeTempDir("spill");
    {
        auto entry = answered(record(1));
        entry.request.body = patterned(2000, 1);
        entry.response->body = patterned(90000, 2); // kept by reference, outside the version's block
        const std::size_t entryBytes = makeVersion(entry)->memoryBytes();
        TrafficStore store{nullptr};
        BodySpill spill(entryMemoryInUse() + entryBytes,
                        [&] { return dir; }); // the entry is the last that fits
        Recorder recorder{store, &spill};
        auto slot = std::make_shared<ClientName>();
        recorder.record(entry, true, slot);
        recorder.flush();
        const EntryPtr held = store.find(1);
        ASSERT_FALSE(held->anyBodyInFile());
        recorder.record(answered(record(2, "/" + std::string(3000, 'x'))), true, slot);
        recorder.flush();
        ASSERT_TRUE(store.find(1)->anyBodyInFile());

        recorder.nameFound(*slot, "curl");
        recorder.flush();
        auto named = entry;
        named.appName = "curl";
        EXPECT_EQ(stored(store, 1), serializeEntry(named, true));
        // The version a move was made from is no longer the stored one: nothing is replaced.
        const auto stale = spill.moveOut(*held);
        ASSERT_TRUE(stale.has_value());
        EXPECT_FALSE(store.replaceUnchanged(held, withSpilledBodies(*held, *stale)));
        EXPECT_EQ(stored(store, 1), serializeEntry(named, true));
    }
    std::filesystem::remove_all(dir);
}

// Past the budget with every body out, the text of finished entries goes to the entry file and reads back as
// recorded: an unfinished one stays in memory until its response comes, a name found later reaches an entry
// whose text is in the file, and a clear takes the file while a version held from before still reads.
TEST(RecorderBudgetTest, TheTextOfFinishedEntriesGoesToTheEntryFileAndReadsBackAsRecorded) {
    const auto dir = ostrevo::test::makeTempDir("entry-file");
    {
        TrafficStore store{nullptr};
        BodySpill spill(0, [&] { return dir; });
        Recorder recorder{store, &spill};
        const auto name = std::make_shared<ClientName>();
        name->done = true;
        const auto textInFile = [&](std::uint64_t seq) { return store.find(seq)->textInFile(); };

        auto pending = record(1, "/späť?q=\"1\"");
        pending.request.headers.push_back({"X-Note", "日本語 \t\\ \x01"});
        for (int i = 0; i < 200; ++i)
            pending.request.headers.push_back({"X-Many-" + std::to_string(i), std::string(40, 'v')});
        pending.request.body = patterned(3000, 1);
        auto done = answered(record(2, "/done"));
        done.response->body = patterned(70000, 2);
        recorder.record(pending, true, name);
        recorder.record(done, true, name);
        recorder.flush();
        EXPECT_FALSE(textInFile(1)) << "still waiting for its response";
        EXPECT_TRUE(textInFile(2));
        EXPECT_EQ(stored(store, 1), serializeEntry(pending, true));
        EXPECT_EQ(stored(store, 2), serializeEntry(done, true));
        EXPECT_TRUE(std::filesystem::exists(dir / BodySpill::kEntryFileName));

        // The response arrives later.
        auto released = answered(pending, 201);
        released.response->body = patterned(5000, 3);
        recorder.record(released, false, name);
        recorder.flush();
        EXPECT_TRUE(textInFile(1));
        EXPECT_EQ(stored(store, 1), serializeEntry(released, true));

        // A name found after the entry's text went to the file.
        auto slot = std::make_shared<ClientName>();
        const auto unnamed = answered(record(3, "/named"));
        recorder.record(unnamed, true, slot);
        recorder.flush();
        ASSERT_TRUE(textInFile(3));
        recorder.nameFound(*slot, "Zoë’s tool");
        recorder.flush();
        auto named = unnamed;
        named.appName = "Zoë’s tool";
        EXPECT_EQ(stored(store, 3), serializeEntry(named, true));
        recorder.record(answered(record(4)), true, name);
        recorder.flush();
        EXPECT_TRUE(textInFile(3)) << "the named version followed";
        EXPECT_EQ(stored(store, 3), serializeEntry(named, true));

        const EntryPtr held = store.find(2);
        (void)store.clear();
        spill.restart();
        EXPECT_FALSE(std::filesystem::exists(dir / BodySpill::kEntryFileName));
        EXPECT_EQ(held->fullJson(), serializeEntry(done, true));
        const auto after = answered(record(5, "/after"));
        recorder.record(after, true, name);
        recorder.flush();
        EXPECT_TRUE(textInFile(5));
        EXPECT_EQ(stored(store, 5), serializeEntry(after, true));
        EXPECT_TRUE(std::filesystem::exists(dir / BodySpill::kEntryFileName));
    }
    std::filesystem::remove_all(dir);
}

// A data folder that cannot be written: entries keep their text in memory, whole, and capture goes on.
TEST(RecorderBudgetTest, AFolderThatCannotBeWrittenKeepsTheEntriesInMemory) {
    const auto dir = ostrevo::test::makeTempDir("entry-file");
    std::ofstream(dir / "not-a-folder") << "a file where the data folder should be";
    {
        TrafficStore store{nullptr};
        BodySpill spill(0, [&] { return dir / "not-a-folder" / "data"; });
        Recorder recorder{store, &spill};
        const auto name = std::make_shared<ClientName>();
        name->done = true;
        std::vector<EntryRecord> recorded;
        for (std::uint64_t seq = 1; seq <= 3; ++seq) {
            auto r = answered(record(seq, "/kept/" + std::to_string(seq)));
            r.response->body.reset();
            recorded.push_back(r);
            recorder.record(r, true, name);
            recorder.flush();
        }
        for (const auto& r : recorded) {
            EXPECT_FALSE(store.find(r.seq)->textInFile()) << r.seq;
            EXPECT_EQ(stored(store, r.seq), serializeEntry(r, true)) << r.seq;
        }
    }
    std::filesystem::remove_all(dir);
}

// Bodies and texts reach their files in one write per batch. A disk that fills up within it keeps what it
// would have kept had each entry been written by itself: the bodies before the one that did not fit read back
// whole, that one and all after it are marked as not kept, and every entry otherwise reads as recorded.
TEST(RecorderBudgetTest, ABatchTheDiskTakesOnlyPartOfKeepsTheBodiesThatFitAndMarksTheRest) {
    const auto dir = ostrevo::test::makeTempDir("spill");
    {
        TrafficStore store{nullptr};
        BodySpill spill(0, [&] { return dir; });
        Recorder recorder{store, &spill};
        const auto name = std::make_shared<ClientName>();
        name->done = true;
        constexpr std::size_t kBody = 3000;
        constexpr std::uint64_t kFit = 3;
        std::vector<EntryRecord> recorded;
        for (std::uint64_t seq = 1; seq <= 8; ++seq) {
            auto r = answered(record(seq));
            r.response->body = patterned(kBody, static_cast<unsigned>(seq));
            recorded.push_back(std::move(r));
        }
        {
            // Room for three bodies and half of the fourth; the entries' texts fit.
            ostrevo::test::FileSizeLimit limit(kFit * kBody + kBody / 2);
            for (const auto& r : recorded)
                recorder.record(r, true, name);
            recorder.flush();
        }
        for (const auto& r : recorded) {
            auto expected = r;
            if (r.seq > kFit) {
                expected.response->body.reset();
                expected.response->bodyNotKept = "body not kept: the disk is full";
            }
            EXPECT_EQ(stored(store, r.seq), serializeEntry(expected, true)) << "seq " << r.seq;
        }
    }
    std::filesystem::remove_all(dir);
}
