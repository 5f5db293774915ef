// Paused exchanges: pauses made from a coroutine on a real I/O thread, resumed from the test's thread.
#include "TestSupport.h"

#include "breakpoints/PausedExchanges.h"
#include "engine/Notifier.h"
#include "store/Entry.h"
#include "store/TrafficStore.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace ostrevo::core;
using namespace ostrevo::test;
using nlohmann::json;
namespace asio = boost::asio;

namespace {

// What the notifier delivered, in order: "active" lists and "hit" items.
struct Delivered {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, std::string>> events;

    void add(const char* kind, const char* text) {
        std::lock_guard lock(mutex);
        events.emplace_back(kind, text);
        changed.notify_all();
    }
    std::vector<std::pair<std::string, std::string>> copy() {
        std::lock_guard lock(mutex);
        return events;
    }
};
Delivered delivered;

void onActive(const char* text) {
    delivered.add("active", text);
}
void onHit(const char* text) {
    delivered.add("hit", text);
}

EntryRecord pausedEntry(std::uint64_t seq, bool withResponse) {
    EntryRecord r;
    r.seq = seq;
    r.host = "api.example.test";
    r.scheme = "https";
    r.request.method = "POST";
    r.request.url = "https://api.example.test/v1/items?x=1";
    r.request.path = "/v1/items?x=1";
    r.request.headers = {{"Host", "api.example.test"}, {"Content-Length", "3"}};
    r.request.body = std::make_shared<const std::string>("abc");
    r.request.timestamp = nowMs() - 50;
    if (withResponse) {
        RecordedResponse res;
        res.statusCode = 404;
        res.statusText = "Not Found";
        res.headers = {{"Content-Encoding", "gzip"}, {"X-Origin", "yes"}};
        res.body = std::make_shared<const std::string>(std::string("\x1f\x8b\x00", 3));
        res.timestamp = r.request.timestamp + 20;
        r.response = std::move(res);
    }
    return r;
}

const char* kEditedRequest =
    R"({"method":"PUT","url":"http://other.example.test:8080/new","path":"/new","version":"HTTP/1.1",)"
    R"("headers":{"Host":"api.example.test","X-Added":"1","Content-Length":"3","Transfer-Encoding":"chunked",)"
    R"("X-Split":"a\r\nInjected: yes","Bad Name":"v"},"body":[104,101,108,108,111,33],"timestamp":1})";

// A context whose suspended coroutines can be destroyed before the registry is.
class Context : public asio::io_context {
public:
    using asio::io_context::shutdown;
};

class PausedExchangesTest : public ::testing::Test {
protected:
    PausedExchangesTest() : work(asio::make_work_guard(io)), thread([this] { io.run(); }) {
        std::lock_guard lock(delivered.mutex);
        delivered.events.clear();
    }
    ~PausedExchangesTest() override {
        notifier.drain();
        work.reset();
        io.stop();
        thread.join();
        // Suspended pauses are destroyed with the context, while the registry still exists.
        io.shutdown();
    }

    void registerBoth() {
        active = onActive;
        paused.activeCallbackRegistered();
        hit = onHit;
        paused.hitCallbackRegistered();
    }

    std::future<Resumption> pause(EntryRecord entry, bool responseStage = false) {
        PauseRequest request;
        request.responseStage = responseStage;
        request.entry = std::move(entry);
        return asio::co_spawn(io, paused.pause(std::move(request)), asio::use_future);
    }

    // Waits until the registry lists count items; "" on time-out, else their ids in order.
    std::vector<std::string> waitListed(std::size_t count) {
        for (int i = 0; i < 2000; ++i) {
            const auto list = json::parse(paused.activeList());
            if (list.size() == count) {
                std::vector<std::string> ids;
                for (const auto& item : list)
                    ids.push_back(item["id"]);
                return ids;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return {};
    }

    static Resumption resumed(std::future<Resumption>& f) {
        if (f.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            ADD_FAILURE() << "the pause was never resumed";
        return f.get();
    }

    std::vector<std::pair<std::string, std::string>> events() {
        notifier.drain();
        return delivered.copy();
    }

    Context io;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::thread thread;
    Notifier notifier{[] { return false; }, std::chrono::milliseconds(100)};
    TrafficStore store{nullptr};
    std::atomic<ostrevo_json_callback> active{nullptr};
    std::atomic<ostrevo_json_callback> hit{nullptr};
    PausedExchanges paused{[this](std::function<void()> task) { notifier.post(std::move(task)); }, store,
                           active, hit};
};

TEST_F(PausedExchangesTest, ExecuteFromAnotherThreadResumesTheRequestAsEdited) {
    registerBoth();
    auto f = pause(pausedEntry(7, false));
    const auto ids = waitListed(1);
    ASSERT_EQ(ids.size(), 1u);
    const std::string id = ids[0];

    const auto seen = events();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], (std::pair<std::string, std::string>{"active", "[]"})) << "delivered at registration";
    ASSERT_EQ(seen[1].first, "active") << "the list holds the item before it is announced";
    ASSERT_EQ(seen[2].first, "hit");
    const auto list = json::parse(seen[1].second);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], json::parse(seen[2].second));
    const auto& item = list[0];
    EXPECT_TRUE(id.size() > 1 && id[0] == 'p') << id;
    EXPECT_EQ(item["entry_id"], "e7");
    EXPECT_EQ(item["stage"], "request");
    EXPECT_EQ(item["original_request"]["body"], json::array({97, 98, 99})) << "full body";
    EXPECT_EQ(item["original_request"]["headers"]["Host"], "api.example.test");
    EXPECT_FALSE(item.contains("original_response"));
    EXPECT_FALSE(item.contains("modified_request"));

    // Unreadable input leaves the exchange paused; so does the response-stage function.
    for (const char* bad : {"{", "[]", R"({"method":"GET","url":"http://a.test/"})",
                            R"({"method":"GET","url":"http://a.test/","path":"/","version":"HTTP/1.1",)"
                            R"("headers":{"A":1},"body":[],"timestamp":1})"})
        EXPECT_EQ(paused.execute(id, bad), OSTREVO_ERR_INVALID_ARGUMENT) << bad;
    EXPECT_EQ(paused.execute(id, nullptr), OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(paused.executeResponse(id, R"({"status_code":200})"), OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(f.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_EQ(waitListed(1), ids);

    std::int32_t status = -100;
    std::thread([&] { status = paused.execute(id, kEditedRequest); }).join();
    EXPECT_EQ(status, OSTREVO_OK);
    const auto r = resumed(f);
    ASSERT_EQ(r.kind, Resumption::Kind::Execute);
    ASSERT_TRUE(r.request);
    EXPECT_FALSE(r.response);
    EXPECT_EQ(r.request->method, "PUT");
    EXPECT_EQ(r.request->url, "http://other.example.test:8080/new");
    EXPECT_EQ(r.request->body, "hello!");
    EXPECT_EQ(r.request->headers, (HeaderMap{{"Host", "api.example.test"}, {"X-Added", "1"}}))
        << "framing is the engine's; lines that could split the message are dropped";

    EXPECT_EQ(paused.execute(id, kEditedRequest), OSTREVO_ERR_NOT_FOUND) << "already resumed";
    EXPECT_EQ(paused.abort(id), OSTREVO_ERR_NOT_FOUND);
    EXPECT_EQ(events().back(), (std::pair<std::string, std::string>{"active", "[]"}));
}

TEST_F(PausedExchangesTest, ExecutedResponseFallsBackToThePausedStatus) {
    registerBoth();
    struct Case {
        std::string json;
        int status;
        const char* text;
        std::string body;
    };
    const auto response = [](const std::string& status, const std::string& text,
                             const std::string& body = "[123,125]") {
        return R"({"status_code":)" + status + R"(,"status_text":")" + text +
               R"(","version":"HTTP/1.1","headers":{"content-type":"application/json","X-Bad":"a\nb"},)"
               R"("body":)" +
               body + R"(,"timestamp":5})";
    };
    const Case cases[] = {
        {response("201", ""), 201, "Created", "{}"},
        {response("0", "OK"), 404, "Not Found", "{}"},
        {response("103", "Early Hints"), 404, "Not Found", "{}"},
        {response("18446744073709551615", "Big"), 404, "Not Found", "{}"},
        {response("-200", "Neg"), 404, "Not Found", "{}"},
        {response("202", "Acc\\r\\nX: y"), 202, "Accepted", "{}"},
        {response("200", "OK", "[300,-1]"), 200, "OK", std::string("\x2c\xff", 2)},
        {response("200", "OK", "[1,18446744073709551615]"), 200, "OK", ""},
        {response("200", "OK", "[1,2.5]"), 200, "OK", ""},
        {R"({"statusCode":418,"statusText":"Teapot","version":"HTTP/1.1","headers":{"content-type":)"
         R"("application/json"},"timestamp":5})",
         418, "Teapot", ""},
    };
    for (const auto& c : cases) {
        auto f = pause(pausedEntry(9, true), true);
        const auto ids = waitListed(1);
        ASSERT_EQ(ids.size(), 1u);
        const auto item = json::parse(paused.activeList())[0];
        EXPECT_EQ(item["stage"], "response");
        EXPECT_EQ(item["original_response"]["body"], json::array({0x1f, 0x8b, 0})) << "raw, still encoded";
        EXPECT_EQ(paused.execute(ids[0], kEditedRequest), OSTREVO_ERR_INVALID_ARGUMENT) << "wrong stage";
        ASSERT_EQ(paused.executeResponse(ids[0], c.json.c_str()), OSTREVO_OK) << c.json;
        const auto r = resumed(f);
        ASSERT_EQ(r.kind, Resumption::Kind::Execute);
        ASSERT_TRUE(r.response);
        EXPECT_EQ(r.response->statusCode, c.status) << c.json;
        EXPECT_EQ(r.response->statusText, c.text) << c.json;
        EXPECT_EQ(r.response->body, c.body) << c.json;
        EXPECT_EQ(r.response->headers, (HeaderMap{{"content-type", "application/json"}})) << c.json;
    }
}

TEST_F(PausedExchangesTest, AbortMarksTheStoredEntryAndTheMarkSurvivesLaterVersions) {
    registerBoth();
    for (const bool responseStage : {false, true}) {
        const std::uint64_t seq = responseStage ? 21 : 20;
        auto entry = pausedEntry(seq, responseStage);
        store.insert(makeVersion(entry));
        auto f = pause(entry, responseStage);
        const auto ids = waitListed(1);
        ASSERT_EQ(ids.size(), 1u);
        ASSERT_EQ(paused.abort(ids[0]), OSTREVO_OK);
        EXPECT_EQ(paused.abort(ids[0]), OSTREVO_ERR_NOT_FOUND);
        const auto r = resumed(f);
        ASSERT_EQ(r.kind, Resumption::Kind::Abort);
        ASSERT_TRUE(r.aborted);

        // The exchange publishes its stale record after closing its client: the mark stays.
        auto stale = entry;
        stale.durationMs = 1;
        store.update(makeVersion(stale));
        const auto stored = json::parse(store.find(seq)->fullJson());
        EXPECT_EQ(validateEntry(stored), "");
        EXPECT_EQ(stored["breakpoint_user_abort"], true);
        EXPECT_TRUE(stored.contains("duration_ms"));
        const auto& res = stored["response"];
        EXPECT_EQ(res["status_code"], 999);
        EXPECT_EQ(res["status_text"], "Breakpoint Cancelled");
        EXPECT_EQ(res["version"], "HTTP/1.1");
        if (responseStage) {
            EXPECT_EQ(res["headers"]["X-Origin"], "yes");
            EXPECT_EQ(res["body"], json::array({0x1f, 0x8b, 0}));
            EXPECT_EQ(res["timestamp"], entry.response->timestamp);
        } else {
            EXPECT_EQ(res["headers"], json::object());
            EXPECT_EQ(res["body"], json::array());
            EXPECT_EQ(res["timestamp"], 0);
        }
        EXPECT_EQ(json::parse(serializeEntry(*r.aborted, true)), stored)
            << "the exchange goes on from the mark";
    }
}

TEST_F(PausedExchangesTest, ClientLeavingDropsItsItem) {
    registerBoth();
    auto watched = pause(pausedEntry(30, false));
    ASSERT_EQ(waitListed(1).size(), 1u);
    EXPECT_FALSE(paused.clientLeft(31));
    EXPECT_TRUE(paused.clientLeft(30));
    EXPECT_FALSE(paused.clientLeft(30));
    EXPECT_EQ(resumed(watched).kind, Resumption::Kind::ClientGone);
    EXPECT_EQ(events().back(), (std::pair<std::string, std::string>{"active", "[]"}));

    // A client watcher that wins a race cancels the wait: the same outcome.
    asio::cancellation_signal signal;
    PauseRequest request;
    request.entry = pausedEntry(32, false);
    auto cancelled = asio::co_spawn(io, paused.pause(std::move(request)),
                                    asio::bind_cancellation_slot(signal.slot(), asio::use_future));
    const auto ids = waitListed(1);
    ASSERT_EQ(ids.size(), 1u);
    asio::post(io, [&] { signal.emit(asio::cancellation_type::terminal); });
    EXPECT_EQ(resumed(cancelled).kind, Resumption::Kind::ClientGone);
    EXPECT_TRUE(waitListed(0).empty());
    EXPECT_EQ(paused.abort(ids[0]), OSTREVO_ERR_NOT_FOUND);
    EXPECT_EQ(events().back(), (std::pair<std::string, std::string>{"active", "[]"}));
}

TEST_F(PausedExchangesTest, StopReleasesEveryPauseAndRefusesNewOnesUntilReopened) {
    registerBoth();
    std::vector<std::future<Resumption>> pauses;
    for (std::uint64_t seq = 40; seq < 43; ++seq)
        pauses.push_back(pause(pausedEntry(seq, seq == 41), seq == 41));
    ASSERT_EQ(waitListed(3).size(), 3u);
    EXPECT_EQ(paused.pausedEntries(), (std::vector<std::uint64_t>{40, 41, 42}));
    const auto order = json::parse(paused.activeList());
    EXPECT_EQ(order[0]["entry_id"], "e40") << "oldest first";

    paused.stopAll();
    for (auto& f : pauses)
        EXPECT_EQ(resumed(f).kind, Resumption::Kind::Stopped);
    EXPECT_EQ(events().back(), (std::pair<std::string, std::string>{"active", "[]"}));
    EXPECT_TRUE(paused.pausedEntries().empty());

    auto late = pause(pausedEntry(43, false));
    EXPECT_EQ(resumed(late).kind, Resumption::Kind::Stopped) << "no pause while stopped";
    paused.reopen();
    auto again = pause(pausedEntry(44, false));
    ASSERT_EQ(waitListed(1).size(), 1u);
    paused.stopAll();
    EXPECT_EQ(resumed(again).kind, Resumption::Kind::Stopped);
}

TEST_F(PausedExchangesTest, NoPauseWithoutAnActiveListCallback) {
    hit = onHit;
    auto f = pause(pausedEntry(50, false));
    EXPECT_EQ(resumed(f).kind, Resumption::Kind::Continue);
    EXPECT_EQ(paused.activeList(), "[]");
    EXPECT_TRUE(events().empty());
}

TEST_F(PausedExchangesTest, HitCallbackRegisteredLaterAnnouncesEarlierPausesOnce) {
    active = onActive;
    auto first = pause(pausedEntry(60, false));
    auto second = pause(pausedEntry(61, false));
    ASSERT_EQ(waitListed(2).size(), 2u);
    for (const auto& e : events())
        EXPECT_EQ(e.first, "active");

    hit = onHit;
    paused.hitCallbackRegistered();
    paused.hitCallbackRegistered();
    auto third = pause(pausedEntry(62, false));
    ASSERT_EQ(waitListed(3).size(), 3u);
    std::vector<std::string> hits;
    for (const auto& [kind, text] : events())
        if (kind == "hit")
            hits.push_back(json::parse(text)["entry_id"]);
    EXPECT_EQ(hits, (std::vector<std::string>{"e60", "e61", "e62"}));

    // Registering the list callback delivers the list as it stands.
    paused.activeCallbackRegistered();
    const auto last = events().back();
    ASSERT_EQ(last.first, "active");
    EXPECT_EQ(json::parse(last.second).size(), 3u);
    paused.stopAll();
    for (auto* f : {&first, &second, &third})
        EXPECT_EQ(resumed(*f).kind, Resumption::Kind::Stopped);
}

TEST(ExecutedRequests, ABadMethodOrUrlKeepsThePausedOne) {
    const auto paused = pausedEntry(1, false).request;
    struct Case {
        std::string method, url, expectMethod, expectUrl;
    } cases[] = {
        {"PATCH", "HTTPS://New.example.test/a?b", "PATCH", "HTTPS://New.example.test/a?b"},
        {"GE T", "http://a.test/", paused.method, "http://a.test/"},
        {"", "http://a.test/", paused.method, "http://a.test/"},
        {"GET", "/relative", "GET", paused.url},
        {"GET", "ftp://a.test/", "GET", paused.url},
        {"GET", "https:///path", "GET", paused.url},
        {"GET", "http://a.test/x y", "GET", paused.url},
        {"GET", "http://a.test/\r\nX: y", "GET", paused.url},
    };
    for (const auto& c : cases) {
        nlohmann::ordered_json j = {
            {"method", c.method},        {"url", c.url},  {"path", "/"}, {"version", "HTTP/1.1"},
            {"headers", json::object()}, {"timestamp", 3}};
        const auto r = readExecutedRequest(j.dump(), paused);
        ASSERT_TRUE(r) << j.dump();
        EXPECT_EQ(r->method, c.expectMethod) << j.dump();
        EXPECT_EQ(r->url, c.expectUrl) << j.dump();
        EXPECT_EQ(r->body, "") << "a missing body is empty";
    }
}

TEST(PausedEntries, ClearKeepsThePausedEntries) {
    TrafficStore store(nullptr);
    for (std::uint64_t seq = 1; seq <= 3; ++seq)
        store.insert(makeVersion(pausedEntry(seq, false)));
    const auto dropped = store.clear({2, 99});
    EXPECT_EQ(dropped.size(), 2u);
    EXPECT_EQ(store.size(), 1u);
    ASSERT_TRUE(store.find(2));
    EXPECT_FALSE(store.find(1));
    EXPECT_FALSE(store.update(makeVersion(pausedEntry(3, true)))) << "a dropped exchange stays gone";
    EXPECT_TRUE(store.update(makeVersion(pausedEntry(2, true))));
    EXPECT_TRUE(store.find(2)->hasResponse());
}

} // namespace
