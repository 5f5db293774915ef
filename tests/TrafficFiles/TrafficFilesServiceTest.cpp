#include "ApiClient/Execution/RequestExecutor.h"
#include "Platform/Scheduler.h"
#include "Session/ProxyManager.h"
#include "TrafficFiles/TrafficFilesService.h"

#include "FakeCore.h"
#include "Platform/MainThread.h"
#include "TrafficFiles/HarExport.h"
#include "TrafficFiles/HarImport.h"
#include "TrafficFilesTestSupport.h"
#include "ManualScheduler.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

using nlohmann::json;
using namespace sessions_test;

namespace {

// A store of its own per test, without the core's start-up.
class HarStore : public ProxyManager {
public:
    HarStore() : ProxyManager(Platform::Scheduler::standard()) {}
};

// The service over a store of its own.
class HarFiles {
public:
    HarFiles() : service_(store_, executor_, scheduler_) { scheduler_.backgroundRunsAtOnce = true; }
    TrafficEntriesStore& trafficStore() { return store_.trafficStore(); }
    ProxyManager& proxy() { return store_; }
    TrafficFilesService& service() { return service_; }
    ManualScheduler& scheduler() { return scheduler_; }
    // The export as the menu writes it; the reads run at once here.
    std::optional<QByteArray> exported(bool redacted) {
        const QString path = folder_.filePath(QStringLiteral("export.har"));
        bool written = false;
        service_.exportHar(path, redacted, [&](bool ok, const QString&) { written = ok; });
        return written ? std::optional<QByteArray>(readFile(path)) : std::nullopt;
    }

private:
    HarStore store_;
    RequestExecutor executor_{Platform::Scheduler::standard()};
    ManualScheduler scheduler_;
    TrafficFilesService service_;
    TempFolder folder_;
};

QByteArray harOf(const QList<TrafficEntry>& entries) {
    return buildHarExport(entries, false).value();
}

class ProxyManagerHarTest : public ::testing::Test {
protected:
    void SetUp() override { FakeCore::instance().reset(); }
    void TearDown() override { EXPECT_EQ(FakeCore::instance().outstandingAllocations(), 0u); }

    std::pair<int, int> replay(const QByteArray& har, int maxEntries, qint64 timeout = 30) {
        std::optional<std::pair<int, int>> counts;
        store_.service().replayEntries(har, maxEntries, timeout, [&](int executed, int succeeded) {
            counts = {executed, succeeded};
        });
        EXPECT_TRUE(waitUntil([&] { return counts.has_value(); }, 60000));
        return counts.value_or(std::pair{-1, -1});
    }

    QStringList storedIds() const {
        QStringList ids;
        for (const auto& e : const_cast<HarFiles&>(store_).trafficStore().entries()) {
            ids.append(e.id);
        }
        return ids;
    }

    HarFiles store_;
};

TEST_F(ProxyManagerHarTest, ExportPrefersTheCoreCopyAndKeepsStoreOrder) {
    TrafficEntry captured = makeEntry("c-1", "GET", "https://api.test/one", 100);
    TrafficEntry imported = makeEntry("har-50-ABCDEF12", "GET", "https://api.test/imported", 200);
    TrafficEntry dropped = makeEntry("c-2", "GET", "https://api.test/dropped", 300);
    store_.proxy().feed().replaceEntries({captured, imported, dropped});

    TrafficEntry full = captured;
    full.response = makeResponse(200, "full body from the core");
    FakeCore::instance().setHandler("ostrevo_get_entry",
                                    [&](const FakeCore::Args& args) -> std::optional<std::string> {
                                        if (args.at(0) == "c-1") {
                                            return full.toJsonBytes().toStdString();
                                        }
                                        if (args.at(0) == "c-2") {
                                            return "{not an entry";
                                        }
                                        return std::nullopt;
                                    });

    const json doc = json::parse(store_.exported(false).value().toStdString());
    const json& entries = doc.at("log").at("entries");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].at("response").at("content").at("text"), "full body from the core");
    EXPECT_EQ(entries[1].at("request").at("url"), "https://api.test/imported");
    EXPECT_EQ(entries[2].at("request").at("url"), "https://api.test/dropped");
    EXPECT_EQ(entries[2].at("response").at("statusText"), "Pending");
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_get_entry"), 3u);
}

// A pushed exchange is kept as a row: the headers the list reads, no bodies. What leaves the app (HAR
// export, an app group exported to the API client) is the core's full copy.
TEST_F(ProxyManagerHarTest, PushedRowsKeepWhatTheListReadsAndExportGetsTheFullEntry) {
    TrafficEntry full = makeEntry("c-1", "POST", "https://api.test/login", 100);
    full.request.headers = {{QStringLiteral("User-Agent"), QStringLiteral("MyApp/2.1")},
                            {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                            {QStringLiteral("Cookie"), QStringLiteral("session=abc")},
                            {QStringLiteral("X-Trace"), QStringLiteral("t-1")}};
    full.request.body = "{\"user\":\"ana\"}";
    full.response = makeResponse(200, "{\"token\":1}",
                                 {{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                                  {QStringLiteral("Set-Cookie"), QStringLiteral("session=def")}});
    FakeCore::instance().setHandler("ostrevo_get_entry",
                                    [&](const FakeCore::Args& args) -> std::optional<std::string> {
                                        if (args.at(0) == "c-1") {
                                            return full.toJsonBytes().toStdString();
                                        }
                                        return std::nullopt;
                                    });
    ProxyManager& proxy = store_.proxy();
    proxy.feed().handlePayload("[" + full.toJsonBytes() + "]");
    ASSERT_TRUE(waitUntil([&] { return store_.trafficStore().entries().size() == 1; }));

    const TrafficRow row = store_.trafficStore().entries().first();
    EXPECT_EQ(row.request.headers.keys(), QStringList({QStringLiteral("Content-Type"), QStringLiteral("User-Agent")}));
    ASSERT_TRUE(row.response);
    EXPECT_EQ(row.response->headers.keys(), QStringList({QStringLiteral("Content-Type")}));
    EXPECT_TRUE(row.request.body.isEmpty());
    EXPECT_TRUE(row.response->body.isEmpty());
    EXPECT_EQ(row.clientName(), QStringLiteral("myapp/2.1"));

    const json doc = json::parse(store_.exported(false).value().toStdString());
    const json& exported = doc.at("log").at("entries").at(0);
    QStringList requestHeaders;
    for (const json& header : exported.at("request").at("headers")) {
        requestHeaders << QString::fromStdString(header.at("name").get<std::string>());
    }
    requestHeaders.sort();
    EXPECT_EQ(requestHeaders, QStringList({QStringLiteral("Content-Type"), QStringLiteral("Cookie"),
                                           QStringLiteral("User-Agent"), QStringLiteral("X-Trace")}));
    EXPECT_EQ(exported.at("request").at("postData").at("text"), "eyJ1c2VyIjoiYW5hIn0="); // base64 of the core's body
    EXPECT_EQ(exported.at("response").at("content").at("text"), "{\"token\":1}");
    bool setCookie = false;
    for (const json& header : exported.at("response").at("headers")) {
        setCookie = setCookie || header.at("name") == "Set-Cookie";
    }
    EXPECT_TRUE(setCookie);
}

TEST_F(ProxyManagerHarTest, ImportPlacesEntriesByTime) {
    store_.proxy().feed().replaceEntries(
        {makeEntry("s-1", "GET", "https://a/1", 1000), makeEntry("s-2", "GET", "https://a/2", 5000)});
    const QByteArray har =
        harOf({makeEntry("x", "GET", "https://h/late", 9000), makeEntry("x", "GET", "https://h/mid", 3000),
               makeEntry("x", "GET", "https://h/tie", 1000)});
    int changes = 0;
    QObject::connect(&store_.proxy(), &ProxyManager::trafficUpdateChanged, [&] { ++changes; });

    EXPECT_EQ(store_.service().importHarEntries(har), 3);
    QStringList urls;
    for (const auto& e : store_.trafficStore().entries()) {
        urls.append(e.request.url);
    }
    // Stored entries stay before new ones on equal times.
    EXPECT_EQ(urls, QStringList(
                        {"https://a/1", "https://h/tie", "https://h/mid", "https://a/2", "https://h/late"}));
    EXPECT_EQ(changes, 1);
    for (const auto& e : store_.trafficStore().entries()) {
        if (!e.id.startsWith("s-")) {
            EXPECT_EQ(e.appName, QString("HAR Import"));
        }
    }

    // The same file again counts its three but lists them once; another file with the same exchanges adds
    // them with ids of their own; a non-HAR file adds nothing.
    EXPECT_EQ(store_.service().importHarEntries(har), 3);
    EXPECT_EQ(store_.trafficStore().entries().size(), 5);
    EXPECT_EQ(store_.service().importHarEntries(har + "\n"), 3);
    const QStringList ids = storedIds();
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 8);
    EXPECT_EQ(store_.service().importHarEntries("not a har"), 0);
    EXPECT_EQ(store_.trafficStore().entries().size(), 8);
}

// A file opened from the menu lists every entry of the file as a row, and each reads back in full (bodies and
// every header) as the file has it.
TEST_F(ProxyManagerHarTest, AnImportedFilesRowsAndFullCopiesAreTheFilesEntries) {
    const QList<TrafficEntry> inFile = trafficEntriesFromHar(fixture("browser.har"));
    ASSERT_FALSE(inFile.isEmpty());
    int count = -1;
    ASSERT_TRUE(store_.service().importHarFile(fixturePath("browser.har"),
                                               [&](int entries) { count = entries; }));
    ASSERT_TRUE(waitUntil([&] { return store_.trafficStore().entries().size() == inFile.size(); }));
    EXPECT_EQ(count, inFile.size());

    QHash<QString, TrafficEntry> byId;
    for (const TrafficEntry& entry : inFile) {
        byId.insert(entry.id, entry);
    }
    for (const TrafficRow& row : store_.trafficStore().entries()) {
        SCOPED_TRACE(row.id.toStdString());
        ASSERT_TRUE(byId.contains(row.id));
        EXPECT_TRUE(row.identical(TrafficRow(byId.value(row.id))));
        EXPECT_TRUE(store_.proxy().localEntry(row.id).value_or(TrafficEntry()).identical(byId.value(row.id)));
    }
    const std::optional<QByteArray> exported = store_.exported(false);
    ASSERT_TRUE(exported);
    EXPECT_EQ(trafficEntriesFromHar(*exported).size(), inFile.size());
}

// A file opened into an empty list is listed whole in time order (equal times in file order), whatever order
// the file keeps, and once however often it is opened; every row reads back in full.
TEST_F(ProxyManagerHarTest, AFileOpenedIntoAnEmptyListIsListedOnceInTimeOrder) {
    struct Case {
        const char* name;
        QList<quint64> times; // in file order
        int opened;
    };
    const QList<Case> cases = {
        {"in time order", {1000, 2000, 2000, 3000}, 1},
        {"out of time order", {3000, 1000, 2000, 1000}, 1},
        {"opened twice", {1000, 2000, 3000}, 2},
        {"out of order, opened twice", {2000, 1000}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HarFiles files;
        TempFolder folder;
        QList<TrafficEntry> made;
        for (qsizetype i = 0; i < c.times.size(); ++i) {
            made.append(makeEntry("x", "GET", QStringLiteral("https://h/%1").arg(i), c.times[i]));
        }
        const QByteArray har = harOf(made);
        const QString path = folder.filePath(QStringLiteral("file.har"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(har) == har.size());
        file.close();
        for (int n = 0; n < c.opened; ++n) {
            int count = -1;
            ASSERT_TRUE(files.service().importHarFile(path, [&](int entries) { count = entries; }));
            ASSERT_TRUE(waitUntil([&] { return count >= 0; }));
            EXPECT_EQ(count, made.size());
        }

        QList<TrafficEntry> inFile = trafficEntriesFromHar(har);
        std::stable_sort(inFile.begin(), inFile.end(), [](const TrafficEntry& a, const TrafficEntry& b) {
            return a.request.timestamp < b.request.timestamp;
        });
        QStringList expected;
        for (const TrafficEntry& entry : inFile) {
            expected.append(entry.request.url);
        }
        QStringList listed;
        for (const TrafficRow& row : files.trafficStore().entries()) {
            listed.append(row.request.url);
            EXPECT_TRUE(files.proxy().localEntry(row.id).has_value()) << row.id.toStdString();
        }
        EXPECT_EQ(listed, expected);
        for (const TrafficEntry& entry : inFile) {
            EXPECT_TRUE(files.proxy().localEntry(entry.id).value_or(TrafficEntry()).identical(entry))
                << entry.request.url.toStdString();
        }
    }
}

// A file opened into a list that holds rows joins them: the list ends in time order (rows listed before
// first on equal times), an entry listed already (a file opened again) is not listed twice, and every row
// reads back in full. A list cleared or given other entries while the file is read or joined ends as if the
// file had been opened after that.
TEST_F(ProxyManagerHarTest, AFileOpenedIntoAListThatHoldsRowsJoinsThemOnceInTimeOrder) {
    enum class Meanwhile { nothing, clearedWhileRead, clearedWhileJoined, entryAddedWhileJoined };
    struct Case {
        const char* name;
        QList<quint64> first;  // times in file order
        QList<quint64> second; // empty: the first file opened again
        Meanwhile meanwhile;
    };
    const QList<Case> cases = {
        {"a second file", {1000, 2000, 3000}, {1500, 2000, 2000, 4000}, Meanwhile::nothing},
        {"a second file out of time order", {1000, 2000, 3000}, {2500, 500, 3000, 2000}, Meanwhile::nothing},
        {"the first out of time order", {3000, 1000, 2000}, {2000, 1000}, Meanwhile::nothing},
        {"the first file opened again", {1000, 2000, 3000}, {}, Meanwhile::nothing},
        {"opened again, out of time order", {2000, 1000}, {}, Meanwhile::nothing},
        {"cleared while read", {1000, 2000}, {1500, 2500}, Meanwhile::clearedWhileRead},
        {"cleared while joined", {1000, 2000}, {2500, 1500}, Meanwhile::clearedWhileJoined},
        {"opened again, cleared while joined", {1000, 2000}, {}, Meanwhile::clearedWhileJoined},
        {"an entry added while joined", {1000, 3000}, {2000, 4000}, Meanwhile::entryAddedWhileJoined},
    };
    const auto byTime = [](const TrafficEntry& a, const TrafficEntry& b) {
        return a.request.timestamp < b.request.timestamp;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HarFiles files;
        files.scheduler().backgroundRunsAtOnce = false;
        TempFolder folder;
        const auto fileOf = [&](const QString& name, const QList<quint64>& times) {
            QList<TrafficEntry> made;
            for (qsizetype i = 0; i < times.size(); ++i) {
                made.append(
                    makeEntry("x", "GET", QStringLiteral("https://h/%1/%2").arg(name).arg(i), times[i]));
            }
            const QByteArray har = harOf(made);
            const QString path = folder.filePath(name + QStringLiteral(".har"));
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(har) == har.size());
            return std::pair{path, trafficEntriesFromHar(har)};
        };
        const auto [firstPath, firstEntries] = fileOf(QStringLiteral("first"), c.first);
        const auto [secondPath, secondEntries] = c.second.isEmpty()
                                                     ? std::pair{firstPath, firstEntries}
                                                     : fileOf(QStringLiteral("second"), c.second);
        const TrafficEntry added = makeEntry("har-added", "GET", "https://h/added", 2000);

        // What the list shows: the entries of each file opened, or entry added, not listed yet, then all by
        // time.
        QList<TrafficEntry> expected;
        const auto list = [&](const QList<TrafficEntry>& entries) {
            for (const TrafficEntry& entry : entries) {
                if (std::none_of(expected.cbegin(), expected.cend(),
                                 [&](const TrafficEntry& e) { return e.id == entry.id; })) {
                    expected.append(entry);
                }
            }
            std::stable_sort(expected.begin(), expected.end(), byTime);
        };

        int firstCount = -1;
        ASSERT_TRUE(files.service().importHarFile(firstPath, [&](int entries) { firstCount = entries; }));
        files.scheduler().runAllJobs();
        EXPECT_EQ(firstCount, firstEntries.size());
        list(firstEntries);

        int secondCount = -1;
        ASSERT_TRUE(files.service().importHarFile(secondPath, [&](int entries) { secondCount = entries; }));
        if (c.meanwhile == Meanwhile::clearedWhileRead) {
            files.proxy().clearTraffic();
            expected.clear();
        }
        files.scheduler().runJob(); // the read
        if (c.meanwhile == Meanwhile::clearedWhileJoined) {
            files.proxy().clearTraffic();
            expected.clear();
        } else if (c.meanwhile == Meanwhile::entryAddedWhileJoined) {
            files.proxy().insertLocalEntries({added});
            list({added});
        }
        files.scheduler().runAllJobs();
        EXPECT_EQ(secondCount, secondEntries.size());
        EXPECT_EQ(files.service().runningTransfer(), TrafficFilesService::Transfer::none);
        list(secondEntries);

        QStringList expectedUrls;
        for (const TrafficEntry& entry : std::as_const(expected)) {
            expectedUrls.append(entry.request.url);
        }
        QStringList listed;
        for (const TrafficRow& row : files.trafficStore().entries()) {
            listed.append(row.request.url);
        }
        EXPECT_EQ(listed, expectedUrls);
        for (const TrafficEntry& entry : std::as_const(expected)) {
            EXPECT_TRUE(files.proxy().localEntry(entry.id).value_or(TrafficEntry()).identical(entry))
                << entry.request.url.toStdString();
        }
    }
}

TEST_F(ProxyManagerHarTest, ImportFromAnotherThreadLandsOnTheMainThread) {
    const QByteArray har =
        harOf({makeEntry("x", "GET", "https://h/a", 10), makeEntry("x", "GET", "https://h/b", 20)});
    std::atomic<int> count{-1};
    std::thread worker([&] { count = store_.service().importHarEntries(har); });
    worker.join();
    EXPECT_EQ(count.load(), 2);
    EXPECT_TRUE(waitUntil([&] { return store_.trafficStore().entries().size() == 2; }));
}

TEST_F(ProxyManagerHarTest, ReplayRecordsResponsesAndFailures) {
    TrafficEntry ok = makeEntry("x", "POST", "https://api.test/ok", 10);
    ok.request.body = "payload";
    TrafficEntry fails = makeEntry("x", "GET", "https://unreachable.test/", 20);
    TrafficEntry broken = makeEntry("x", "GET", "https://api.test/500", 30);

    std::atomic<bool> calledOnMain{false};
    FakeCore::instance().setHandler(
        "ostrevo_execute_request", [&](const FakeCore::Args& args) -> std::optional<std::string> {
            if (Platform::isMainThread()) {
                calledOnMain = true;
            }
            const json request = json::parse(args.at(0).value());
            const std::string url = request.at("url");
            if (url.find("unreachable") != std::string::npos) {
                return R"({"error":"Network error: Name or service not known"})";
            }
            const int status = url.find("500") != std::string::npos ? 500 : 200;
            return json{{"status_code", status},     {"status_text", "S"},         {"version", "HTTP/1.1"},
                        {"headers", {{"X-R", "1"}}}, {"body", request.at("body")}, {"timestamp", 99}}
                .dump();
        });
    std::vector<std::pair<int, int>> progress;
    QObject::connect(&store_.service(), &TrafficFilesService::harReplayProgress, [&](int done, int total) {
        progress.push_back({done, total});
    });

    EXPECT_EQ(replay(harOf({ok, fails, broken}), 50, 30), std::make_pair(3, 2));
    EXPECT_FALSE(calledOnMain.load());
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    for (const auto& call : FakeCore::instance().callsTo("ostrevo_execute_request")) {
        EXPECT_EQ(call.args.at(1), "30");
    }

    const auto& entries = store_.trafficStore().entries();
    ASSERT_EQ(entries.size(), 3);
    QHash<QString, TrafficEntry> byUrl;
    for (const auto& e : entries) {
        EXPECT_TRUE(QRegularExpression("^replay-\\d+-[0-9A-F]{8}$").match(e.id).hasMatch())
            << e.id.toStdString();
        EXPECT_EQ(e.appName, QString("HAR Replay"));
        EXPECT_EQ(e.id.text().section('-', 1, 1).toULongLong(), e.request.timestamp);
        EXPECT_TRUE(e.durationMs.has_value());
        // Made here: the full copy stays with the feed.
        byUrl.insert(e.request.url, store_.proxy().localEntry(e.id).value_or(TrafficEntry(e)));
    }
    const TrafficEntry& answered = byUrl.value("https://api.test/ok");
    EXPECT_EQ(answered.host, "api.test");
    EXPECT_EQ(answered.request.body, "payload");
    EXPECT_EQ(answered.response->statusCode, 200);
    EXPECT_EQ(answered.response->body, "payload");
    EXPECT_EQ(answered.response->timestamp, 99u);
    EXPECT_EQ(byUrl.value("https://api.test/500").response->statusCode, 500);

    const TrafficEntry& failed = byUrl.value("https://unreachable.test/");
    ASSERT_TRUE(failed.response);
    EXPECT_EQ(failed.response->statusCode, 0);
    EXPECT_EQ(failed.response->statusText, "Network error: Network error: Name or service not known");
    EXPECT_EQ(failed.response->headers, HeaderMap({{"x-ostrevo-replay-error", "true"}}));
    EXPECT_TRUE(failed.response->body.isEmpty());
    EXPECT_EQ(failed.response->version, "HTTP/1.1");

    // The error header travels into an export.
    const std::string exported = store_.exported(false).value().toStdString();
    EXPECT_NE(exported.find("x-ostrevo-replay-error"), std::string::npos);
}

TEST_F(ProxyManagerHarTest, ReplayKeepsTheFirstEntriesOnly) {
    QList<TrafficEntry> many;
    for (int i = 0; i < 80; ++i) {
        many.append(makeEntry("x", "GET", QString("https://api.test/%1").arg(i), 1000 + i));
    }
    EXPECT_EQ(replay(harOf(many), 50), std::make_pair(50, 50));
    const auto calls = FakeCore::instance().callsTo("ostrevo_execute_request");
    ASSERT_EQ(calls.size(), 50u);
    EXPECT_EQ(json::parse(calls.back().args.at(0).value()).at("url"), "https://api.test/49");

    EXPECT_EQ(replay("not a har", 50), std::make_pair(0, 0));
    EXPECT_EQ(store_.trafficStore().entries().size(), 50);
}

TEST_F(ProxyManagerHarTest, MainThreadStaysFreeWhileARequestRuns) {
    std::atomic<bool> release{false};
    FakeCore::instance().setHandler("ostrevo_execute_request",
                                    [&](const FakeCore::Args&) -> std::optional<std::string> {
                                        while (!release.load()) {
                                            std::this_thread::yield();
                                        }
                                        return R"({"error":"Timeout after 30 s"})";
                                    });
    std::optional<std::pair<int, int>> counts;
    store_.service().replayEntries(harOf({makeEntry("x", "GET", "https://slow.test/", 1)}), 50, 30, [&](int e, int s) {
        counts = {e, s};
    });
    // Work posted to the main thread runs while the request is still under way.
    bool mainRan = false;
    Platform::postMain([&] { mainRan = true; });
    EXPECT_TRUE(waitUntil([&] { return mainRan; }));
    EXPECT_FALSE(counts.has_value());
    release = true;
    ASSERT_TRUE(waitUntil([&] { return counts.has_value(); }, 60000));
    EXPECT_EQ(*counts, std::make_pair(1, 0));
    EXPECT_EQ(store_.trafficStore().entries().at(0).response->statusText, "Request timeout");
}

} // namespace
