#include "Platform/AppSupport.h"
#include "Platform/BackgroundPool.h"
#include "Platform/Json.h"
#include "Platform/MainThread.h"
#include "Platform/Scheduler.h"
#include "Platform/SerialQueue.h"
#include "Platform/UserDefaults.h"
#include "BusyGlobalThreadPool.h"
#include "FullDisk.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;

TEST(PlatformJson, KeyConversionTable) {
    const std::vector<std::pair<std::string, std::string>> toSnake = {
        {"pathPrefix", "path_prefix"}, {"id", "id"}, {"isEnabled", "is_enabled"}, {"statusCode", "status_code"}};
    for (const auto& [in, out] : toSnake) {
        EXPECT_EQ(Platform::Json::toSnakeCase(in), out) << in;
    }
    const std::vector<std::pair<std::string, std::string>> toCamel = {
        {"path_prefix", "pathPrefix"}, {"id", "id"}, {"is_enabled", "isEnabled"},
        {"URL_path", "urlPath"},       {"alreadyCamel", "alreadyCamel"}, {"break_on_request", "breakOnRequest"}};
    for (const auto& [in, out] : toCamel) {
        EXPECT_EQ(Platform::Json::toCamelCase(in), out) << in;
    }
    const json nested = {{"pinned_patterns", {{{"path_prefix", "/a"}}}}};
    EXPECT_EQ(Platform::Json::convertKeysToCamelCase(nested), (json{{"pinnedPatterns", {{{"pathPrefix", "/a"}}}}}));
}

TEST(PlatformJson, DumpEscapesSlashesOnlyWhenAsked) {
    const json value = {{"url", "https://a.test/x"}};
    EXPECT_EQ(Platform::Json::dump(value), R"({"url":"https://a.test/x"})");
    EXPECT_EQ(Platform::Json::dump(value, true), R"({"url":"https:\/\/a.test\/x"})");
    EXPECT_EQ(json::parse(Platform::Json::dump(value, true)), value);
    EXPECT_FALSE(Platform::Json::parse(std::string("{nope")).has_value());
}

TEST(PlatformJson, ReferenceDatesAndUuids) {
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    EXPECT_DOUBLE_EQ(Platform::Json::secondsSinceReferenceDate(reference.addSecs(90)), 90.0);
    EXPECT_EQ(Platform::Json::dateFromReferenceSeconds(3600.5), reference.addMSecs(3600500));
    const QString uuid = Platform::newUuidString();
    EXPECT_EQ(uuid.size(), 36);
    EXPECT_EQ(uuid, uuid.toUpper());
}

TEST(PlatformQueues, SerialQueueRunsInOrderOnItsOwnThread) {
    Platform::SerialQueue queue("com.ostrevo.test");
    std::vector<int> order;
    std::thread::id worker;
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            order.push_back(i);
            worker = std::this_thread::get_id();
        });
    }
    bool nestedRan = false;
    queue.sync([&] { queue.sync([&] { nestedRan = true; }); });
    EXPECT_TRUE(nestedRan);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_NE(worker, std::this_thread::get_id());
}

// A block run on the caller's thread takes the queue's turn: only when nothing runs or waits there, and what
// is handed in meanwhile runs after it, in order.
TEST(PlatformQueues, SerialQueueRunsABlockHereOnlyWhenIdleAndInItsTurn) {
    Platform::SerialQueue queue("com.ostrevo.test");
    std::mutex mutex;
    std::vector<std::string> order;
    const auto note = [&](std::string what) {
        std::lock_guard lock(mutex);
        order.push_back(std::move(what));
    };
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    struct Case {
        const char* what;
        std::function<void()> before;
        bool runsHere;
    };
    const Case cases[] = {
        {"idle", [] {}, true},
        {"a block running",
         [&] {
             queue.async([&, released] {
                 started.set_value();
                 released.wait();
                 note("held");
             });
             started.get_future().wait();
         },
         false},
        {"idle again", [&] { queue.drain(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        std::thread::id ranOn;
        const auto tryHere = [&] {
            return queue.tryRunHere([&] {
                ranOn = std::this_thread::get_id();
                note(std::string("here: ") + c.what);
                // Handed in while this one runs: it waits for it.
                queue.async([&] { note("after"); });
            });
        };
        // The queue's thread may still be leaving the block a drain waited for.
        const bool ran = c.runsHere ? waitUntil(tryHere) : tryHere();
        EXPECT_EQ(ran, c.runsHere);
        EXPECT_EQ(ranOn == std::this_thread::get_id(), c.runsHere);
        if (!c.runsHere) {
            release.set_value();
        }
        queue.drain();
    }
    EXPECT_EQ(order, (std::vector<std::string>{"here: idle", "after", "held", "here: idle again", "after"}));
}

TEST(PlatformQueues, OnMainRunsInlineOnMainAndQueuesFromElsewhere) {
    bool inline_ = false;
    Platform::onMain([&] { inline_ = true; });
    EXPECT_TRUE(inline_);

    std::atomic<bool> ranOnMain{false};
    std::thread([&] {
        Platform::onMain([&] { ranOnMain = Platform::isMainThread(); });
    }).join();
    EXPECT_TRUE(waitUntil([&] { return ranOnMain.load(); }));
}

// Background work runs on the app's own threads, so it goes on while Qt's global pool, which painting waits
// on, is full; its completion comes back on the main thread, and not at all once its context has gone.
TEST(PlatformQueues, BackgroundWorkRunsWhileQtsPoolIsFullAndReturnsOnMainToALiveContext) {
    BusyGlobalThreadPool busyPool;
    ASSERT_TRUE(busyPool.everyThreadHeld(60000));

    Platform::Scheduler& scheduler = Platform::Scheduler::standard();
    std::atomic<int> worked{0};
    std::atomic<bool> workedOffMain{true};
    const auto work = [&] {
        workedOffMain = workedOffMain && !Platform::isMainThread();
        ++worked;
    };
    QObject live;
    auto gone = std::make_unique<QObject>();
    bool liveDoneOnMain = false;
    int goneDone = 0;
    scheduler.background(&live, work, [&] { liveDoneOnMain = Platform::isMainThread(); });
    scheduler.background(gone.get(), work, [&] { ++goneDone; });
    scheduler.background(nullptr, work, {});
    // Gone before the main thread could take any completion.
    gone.reset();
    ASSERT_TRUE(waitUntil([&] { return liveDoneOnMain && worked == 3; }));
    EXPECT_TRUE(workedOffMain);
    Platform::backgroundPool().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(goneDone, 0);
}

TEST(PlatformQueues, PostedWorkRunsInOrderOnMainUnlessItsContextHasGone) {
    QStringList ran;
    QObject live;
    auto gone = std::make_unique<QObject>();
    Platform::postMainWeak(&live, [&] { ran << "first"; });
    Platform::postMainWeak(gone.get(), [&] { ran << "gone"; });
    Platform::postMain([&] { ran << "last"; });
    EXPECT_TRUE(ran.isEmpty()) << "posted, not run in place";
    gone.reset();
    ASSERT_TRUE(waitUntil([&] { return ran.contains("last"); }));
    EXPECT_EQ(ran, (QStringList{"first", "last"}));
}

// Blocks posted from the main thread and from workers, one after another, run on the main thread in the
// order they were posted, each once, whichever thread posted them; a block posted while one runs waits its
// turn.
TEST(PlatformQueues, BlocksPostedFromMainAndFromWorkersRunInTheOrderPosted) {
    QStringList ran;
    QThread* const main = QThread::currentThread();
    bool allOnMain = true;
    const auto record = [&](const QString& name) {
        return [&, name] {
            allOnMain = allOnMain && QThread::currentThread() == main;
            ran << name;
        };
    };
    const auto fromWorker = [&](const QString& name) {
        std::thread worker([&] { Platform::postMain(record(name)); });
        worker.join();
    };
    Platform::postMain(record("main 1"));
    fromWorker("worker 1");
    Platform::postMain([&] {
        ran << "main 2";
        Platform::postMain(record("posted by main 2"));
    });
    fromWorker("worker 2");
    Platform::postMainWeak(QCoreApplication::instance(), record("main 3"));
    EXPECT_TRUE(ran.isEmpty()) << "posted, not run in place";
    ASSERT_TRUE(waitUntil([&] { return ran.size() == 6; }));
    EXPECT_EQ(ran, (QStringList{"main 1", "worker 1", "main 2", "worker 2", "main 3", "posted by main 2"}));
    EXPECT_TRUE(allOnMain);
}

TEST(PlatformStorage, DefaultsAndDataFolderLiveInTheTestFolder) {
    EXPECT_EQ(Platform::applicationSupportDirectory(), testDataDir());
    EXPECT_TRUE(QDir(Platform::applicationSupportDirectory()).exists());
    auto& defaults = Platform::UserDefaults::standard();
    defaults.setValue("com.ostrevo.pinnedPatterns", QByteArray("[1]"));
    defaults.sync();
    EXPECT_EQ(defaults.data("com.ostrevo.pinnedPatterns"), QByteArray("[1]"));
    EXPECT_TRUE(QFile::exists(testDataDir() + "/UserDefaults.ini"));
    defaults.remove("com.ostrevo.pinnedPatterns");
    EXPECT_FALSE(defaults.contains("com.ostrevo.pinnedPatterns"));
    EXPECT_TRUE(defaults.boolValue("missing", true));
}

// A change the file could not take is dropped, not held: the value read back is the one on disk, the caller
// hears false (to show the stored value again), and no later change writes the refused one after all.
TEST(PlatformStorage, AChangeThatCouldNotBeWrittenLeavesTheStoredValue) {
    auto& defaults = Platform::UserDefaults::standard();
    const QString key = QStringLiteral("com.ostrevo.test.refused");
    const QString later = QStringLiteral("com.ostrevo.test.later");
    ASSERT_TRUE(defaults.setValue(key, QStringLiteral("stored")));
    {
        FullDisk full;
        EXPECT_FALSE(defaults.setValue(key, QStringLiteral("refused")));
        EXPECT_EQ(defaults.string(key), QStringLiteral("stored"));
        EXPECT_FALSE(defaults.remove(key));
        EXPECT_EQ(defaults.string(key), QStringLiteral("stored"));
        EXPECT_FALSE(defaults.setValue(later, true));
        EXPECT_FALSE(defaults.contains(later));
    }
    EXPECT_TRUE(defaults.setValue(later, QStringLiteral("written")));
    TempFolder copy;
    ASSERT_TRUE(writeFile(copy.filePath("UserDefaults.ini"), readFile(testDataDir() + "/UserDefaults.ini")));
    const QSettings onDisk(copy.filePath("UserDefaults.ini"), QSettings::IniFormat);
    EXPECT_EQ(onDisk.value(key).toString(), QStringLiteral("stored"));
    EXPECT_EQ(onDisk.value(later).toString(), QStringLiteral("written"));
    EXPECT_TRUE(defaults.remove(key));
    EXPECT_TRUE(defaults.remove(later));
}

TEST(PlatformStorage, EveryChangeIsOnDiskAtOnceInTheFormQSettingsReads) {
    auto& defaults = Platform::UserDefaults::standard();
    const QList<std::pair<QString, QVariant>> values = {
        {"com.ostrevo.test.text", QStringLiteral("a, b; \"c\" ü")},
        {"com.ostrevo.test.flag", true},
        {"com.ostrevo.test.number", qint64(1) << 40},
        {"com.ostrevo.test.bytes", QByteArray("\x00\x01[1]", 5)},
        {"com.ostrevo.test.list", QStringList{"x", "y,z"}},
    };
    for (const auto& [key, value] : values) {
        defaults.setValue(key, value);
    }
    // No sync and no event loop: a process killed now keeps what was set. The bytes are read from a copy, as
    // QSettings in this process would answer from its cache of the file.
    TempFolder copy;
    ASSERT_TRUE(writeFile(copy.filePath("UserDefaults.ini"), readFile(testDataDir() + "/UserDefaults.ini")));
    const QSettings onDisk(copy.filePath("UserDefaults.ini"), QSettings::IniFormat);
    EXPECT_EQ(onDisk.value("com.ostrevo.test.text").toString(), QStringLiteral("a, b; \"c\" ü"));
    EXPECT_TRUE(onDisk.value("com.ostrevo.test.flag").toBool());
    EXPECT_EQ(onDisk.value("com.ostrevo.test.number").toLongLong(), qint64(1) << 40);
    EXPECT_EQ(onDisk.value("com.ostrevo.test.bytes").toByteArray(), QByteArray("\x00\x01[1]", 5));
    EXPECT_EQ(onDisk.value("com.ostrevo.test.list").toStringList(), (QStringList{"x", "y,z"}));
    const QStringList leftovers =
        QDir(testDataDir()).entryList({".UserDefaults.ini*"}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(' ').toStdString();
    for (const auto& item : values) {
        defaults.remove(item.first);
    }
    EXPECT_FALSE(readFile(testDataDir() + "/UserDefaults.ini").contains("com.ostrevo.test.flag"));
}
