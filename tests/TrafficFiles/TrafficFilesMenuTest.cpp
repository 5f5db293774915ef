#include "TrafficFiles/TrafficFilesMenu.h"

#include "FakeFileDialogs.h"
#include "FakeCore.h"
#include "Platform/FileDialogs.h"
#include "ApiClient/Execution/RequestExecutor.h"
#include "Platform/Scheduler.h"
#include "Session/ProxyManager.h"
#include "TrafficFiles/TrafficFilesService.h"
#include "TrafficFiles/HarExport.h"
#include "TrafficFilesTestSupport.h"
#include "ManualScheduler.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QToolButton>

#include <deque>

using nlohmann::json;
using namespace sessions_test;

namespace {

class HarStore : public ProxyManager {
public:
    HarStore() : ProxyManager(Platform::Scheduler::standard()) {}
};

class TrafficFilesMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeCore::instance().reset();
        menu_.setSessionLibraryHandler([this](const QString& path, const QString& name, int count) {
            library_.append({readFile(path), name, count});
        });
    }

    QString writeHar(const QString& name, const QList<TrafficEntry>& entries) {
        const QString path = folder_.filePath(name);
        writeFile(path, buildHarExport(entries, false).value());
        return path;
    }

    FakeFileDialogs dialogs_;
    HarStore store_;
    RequestExecutor executor_{Platform::Scheduler::standard()};
    ManualScheduler scheduler_ = [] {
        ManualScheduler s;
        s.backgroundRunsAtOnce = true;
        return s;
    }();
    TrafficFilesService service_{store_, executor_, scheduler_};
    TrafficFilesMenu menu_{service_, dialogs_};
    TempFolder folder_;
    // What the menu handed on to be kept: the file's bytes, its name and its count of exchanges.
    struct Kept {
        QByteArray bytes;
        QString name;
        int count;
    };
    QList<Kept> library_;
};

TEST_F(TrafficFilesMenuTest, MenuItemsAndButton) {
    QMenu menu;
    menu_.populate(&menu);
    QStringList texts;
    for (QAction* action : menu.actions()) {
        texts.append(action->isSeparator() ? "---" : action->text());
    }
    EXPECT_EQ(texts,
              QStringList({"Export Traffic", "Export Traffic (Hide Sensitive)", "---", "Import Traffic File",
                           "Compare 2 Traffic Files", "Replay Requests (Max 50)"}));
    QWidget host;
    QToolButton* button = menu_.createToolButton(&host);
    EXPECT_EQ(button->text(), "Traffic Files");
    EXPECT_EQ(button->toolTip(), "Export, import, diff, or replay traffic files (HAR format)");
    EXPECT_EQ(button->accessibleName(), "Traffic files: export, import, diff, or replay");
    ASSERT_NE(button->menu(), nullptr);
    EXPECT_EQ(button->menu()->actions().size(), 6);
}

TEST_F(TrafficFilesMenuTest, ExportWritesTheChosenFile) {
    TrafficEntry entry = makeEntry("c-1", "GET", "https://api.test/", 1);
    entry.request.headers = {{"Authorization", "Bearer secret"}};
    store_.feed().replaceEntries({entry});
    // The list's row keeps no such header: the export reads the core's copy.
    FakeCore::instance().setReply("ostrevo_get_entry", entry.toJson().dump());

    const QString path = folder_.filePath("out.har");
    dialogs_.saveAnswers = {path};
    menu_.exportTrafficFile(true);
    ASSERT_EQ(dialogs_.savePanels.size(), 1u);
    const auto& panel = dialogs_.savePanels[0];
    EXPECT_EQ(panel.title, "Export HAR (Redacted)");
    EXPECT_TRUE(QRegularExpression("^ostrevo-\\d{10}\\.har$").match(panel.proposedFileName).hasMatch())
        << panel.proposedFileName.toStdString();
    EXPECT_EQ(panel.allowedFileTypes, QStringList({"har", "json"}));
    const json doc = json::parse(readFile(path).toStdString());
    EXPECT_EQ(doc.at("log").at("entries")[0].at("request").at("headers")[0].at("value"), "<redacted>");
    EXPECT_TRUE(dialogs_.alerts.empty());

    dialogs_.saveAnswers = {std::nullopt};
    menu_.exportTrafficFile(false);
    EXPECT_EQ(dialogs_.savePanels.back().title, "Export HAR (Raw)");
    EXPECT_TRUE(dialogs_.alerts.empty());
}

TEST_F(TrafficFilesMenuTest, FailedWriteIsReportedWithPathAndReason) {
    const QString path = folder_.filePath("missing-folder/out.har");
    dialogs_.saveAnswers = {path};
    menu_.exportTrafficFile(false);
    ASSERT_EQ(dialogs_.alerts.size(), 1u);
    EXPECT_EQ(dialogs_.alerts[0].messageText, "Could not save file");
    EXPECT_TRUE(dialogs_.alerts[0].informativeText.startsWith(QDir::toNativeSeparators(path) + ": "))
        << dialogs_.alerts[0].informativeText.toStdString();
    EXPECT_GT(dialogs_.alerts[0].informativeText.size(), path.size() + 2);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(TrafficFilesMenuTest, ImportAddsEntriesThenOneLibraryCopy) {
    const QString path = writeHar("session.har", {makeEntry("x", "GET", "https://h/a", 5)});
    dialogs_.openAnswers = {{path}};
    menu_.importTrafficFile();
    EXPECT_EQ(dialogs_.openPanels.at(0).title, "Import HAR");
    EXPECT_FALSE(dialogs_.openPanels.at(0).allowsMultipleSelection);
    ASSERT_EQ(store_.trafficStore().entries().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return library_.size() == 1; }));
    EXPECT_EQ(library_[0].name, "session.har");
    EXPECT_EQ(library_[0].bytes, readFile(path));
    EXPECT_EQ(library_[0].count, 1);

    const QString empty = writeHar("empty.har", {});
    dialogs_.openAnswers = {{empty}, {}};
    menu_.importTrafficFile();
    menu_.importTrafficFile(); // cancelled
    QCoreApplication::processEvents();
    EXPECT_EQ(store_.trafficStore().entries().size(), 1);
    EXPECT_EQ(library_.size(), 1);
    EXPECT_TRUE(dialogs_.alerts.empty());
}

TEST_F(TrafficFilesMenuTest, CompareNeedsExactlyTwoFiles) {
    const QString a = writeHar("a.har", {makeEntry("x", "GET", "https://h/a", 5)});
    const QString b = writeHar("b.har", {makeEntry("x", "GET", "https://h/b", 5)});
    dialogs_.openAnswers = {{a}, {a, b, a}};
    menu_.compareTrafficFiles();
    menu_.compareTrafficFiles();
    EXPECT_TRUE(dialogs_.savePanels.empty());
    EXPECT_TRUE(dialogs_.openPanels.at(0).allowsMultipleSelection);
    EXPECT_EQ(dialogs_.openPanels.at(0).title, "Choose 2 HAR files to diff");

    const QString report = folder_.filePath("diff.md");
    dialogs_.openAnswers = {{a, b}};
    dialogs_.saveAnswers = {report};
    menu_.compareTrafficFiles();
    ASSERT_EQ(dialogs_.savePanels.size(), 1u);
    EXPECT_EQ(dialogs_.savePanels[0].title, "Save HAR diff report");
    EXPECT_TRUE(QRegularExpression("^ostrevo-har-diff-\\d{10}\\.md$")
                    .match(dialogs_.savePanels[0].proposedFileName)
                    .hasMatch());
    EXPECT_EQ(dialogs_.savePanels[0].allowedFileTypes, QStringList({"md", "txt"}));
    const QString text = QString::fromUtf8(readFile(report));
    EXPECT_TRUE(text.contains("## Only in A (first 100)\n- GET https://h/a\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("## Only in B (first 100)\n- GET https://h/b\n"));
}

TEST_F(TrafficFilesMenuTest, ReplayShowsItsSummary) {
    QList<TrafficEntry> many;
    for (int i = 0; i < 80; ++i) {
        many.append(makeEntry("x", "GET", QString("https://api.test/%1").arg(i), 100 + i));
    }
    FakeCore::instance().setHandler(
        "ostrevo_execute_request", [](const FakeCore::Args& args) -> std::optional<std::string> {
            if (json::parse(args.at(0).value()).at("url") == "https://api.test/3") {
                return R"({"error":"Network error: Connection refused"})";
            }
            return R"({"status_code":200,"status_text":"OK","version":"HTTP/1.1","headers":{},"body":[],"timestamp":1})";
        });
    bool finished = false;
    QObject::connect(&menu_, &TrafficFilesMenu::replayFinished, [&] { finished = true; });
    dialogs_.openAnswers = {{writeHar("many.har", many)}};
    menu_.replayTrafficFile();
    EXPECT_EQ(dialogs_.openPanels.at(0).title, "Replay HAR (max 50 requests)");
    ASSERT_TRUE(waitUntil([&] { return finished; }, 60000));
    ASSERT_EQ(dialogs_.alerts.size(), 1u);
    EXPECT_EQ(dialogs_.alerts[0].messageText, "HAR replay completed");
    EXPECT_EQ(dialogs_.alerts[0].informativeText, "Executed 50 request(s), succeeded 49.");
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_execute_request"), 50u);

    finished = false;
    dialogs_.openAnswers = {{writeHar("none.har", {})}};
    menu_.replayTrafficFile();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(dialogs_.alerts.back().informativeText, "Executed 0 request(s), succeeded 0.");
}

QStringList actionTexts(QMenu& menu) {
    QStringList texts;
    for (QAction* action : menu.actions()) {
        texts.append(action->isSeparator() ? "---" : action->text());
    }
    return texts;
}

TEST_F(TrafficFilesMenuTest, ASecondExportOrImportWhileOneRunsIsRefusedWithAWord) {
    store_.feed().replaceEntries({makeEntry("c-1", "GET", "https://api.test/", 1)});
    const QString har = writeHar("session.har", {makeEntry("x", "GET", "https://h/a", 5)});
    struct Case {
        const char* name;
        bool startWithExport;
        std::function<void(TrafficFilesMenu&)> second;
        const char* refusal;
    };
    const Case cases[] = {
        {"export during an export", true, [](TrafficFilesMenu& m) { m.exportTrafficFile(false); },
         "An export is already running"},
        {"redacted export during an export", true, [](TrafficFilesMenu& m) { m.exportTrafficFile(true); },
         "An export is already running"},
        {"import during an export", true, [](TrafficFilesMenu& m) { m.importTrafficFile(); },
         "An export is already running"},
        {"export during an import", false, [](TrafficFilesMenu& m) { m.exportTrafficFile(false); },
         "An import is already running"},
        {"import during an import", false, [](TrafficFilesMenu& m) { m.importTrafficFile(); },
         "An import is already running"},
    };
    QWidget host;
    QToolButton* button = menu_.createToolButton(&host);
    scheduler_.backgroundRunsAtOnce = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_ = FakeFileDialogs();
        dialogs_.saveAnswers = {folder_.filePath("out.har")};
        dialogs_.openAnswers = {{har}};
        c.startWithExport ? menu_.exportTrafficFile(false) : menu_.importTrafficFile();
        ASSERT_EQ(scheduler_.jobs.size(), 1u);
        EXPECT_EQ(button->text(),
                  c.startWithExport ? "Traffic Files (Exporting\u2026)" : "Traffic Files (Importing\u2026)");
        EXPECT_EQ(actionTexts(*button->menu()).first(),
                  c.startWithExport ? "Cancel Export" : "Cancel Import");

        c.second(menu_);
        ASSERT_EQ(dialogs_.alerts.size(), 1u);
        EXPECT_EQ(dialogs_.alerts[0].messageText, c.refusal);
        EXPECT_EQ(dialogs_.alerts[0].informativeText,
                  "Wait for it to finish, or cancel it from the Traffic Files menu, then try again.");
        EXPECT_EQ(scheduler_.jobs.size(), 1u) << "nothing more was queued";

        scheduler_.runAllJobs();
        QCoreApplication::processEvents();
        EXPECT_EQ(dialogs_.savePanels.size(), c.startWithExport ? 1 : 0);
        EXPECT_EQ(button->text(), "Traffic Files");
        EXPECT_EQ(button->menu()->actions().size(), 6);
    }
}

TEST_F(TrafficFilesMenuTest, ACancelledExportOffersNoFile) {
    store_.feed().replaceEntries({makeEntry("c-1", "GET", "https://api.test/", 1)});
    QWidget host;
    QToolButton* button = menu_.createToolButton(&host);
    scheduler_.backgroundRunsAtOnce = false;
    dialogs_.saveAnswers = {folder_.filePath("out.har")};
    menu_.exportTrafficFile(false);
    QAction* cancel = button->menu()->actions().first();
    ASSERT_EQ(cancel->text(), "Cancel Export");
    cancel->trigger();
    scheduler_.runAllJobs();
    EXPECT_EQ(dialogs_.savePanels.size(), 1u) << "the file is chosen before the export runs";
    EXPECT_FALSE(QFile::exists(folder_.filePath("out.har")));
    EXPECT_EQ(button->text(), "Traffic Files");
    EXPECT_EQ(actionTexts(*button->menu()).first(), "Export Traffic");

    // The next export runs as usual.
    dialogs_.saveAnswers = {folder_.filePath("out.har")};
    menu_.exportTrafficFile(false);
    scheduler_.runAllJobs();
    EXPECT_EQ(dialogs_.savePanels.size(), 2);
    EXPECT_TRUE(QFile::exists(folder_.filePath("out.har")));
}

TEST_F(TrafficFilesMenuTest, ACancelWhileTheDocumentIsWrittenLeavesNothingOnDisk) {
    store_.feed().replaceEntries({makeEntry("c-1", "GET", "https://api.test/", 1)});
    struct Case {
        const char* name;
        bool whileReading; // false: before the export's work starts; true: while an entry is read and written
        bool earlierFile;
    };
    const Case cases[] = {
        {"before the document is made", false, false},
        {"while the file is written", true, false},
        {"while the file is written over an earlier one", true, true},
    };
    QWidget host;
    QToolButton* button = menu_.createToolButton(&host);
    scheduler_.backgroundRunsAtOnce = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder target;
        const QString path = target.filePath("out.har");
        if (c.earlierFile) {
            ASSERT_TRUE(writeFile(path, "earlier"));
        }
        dialogs_ = FakeFileDialogs();
        dialogs_.saveAnswers = {path};
        QAction* cancel = nullptr;
        FakeCore::instance().setHandler("ostrevo_get_entry", [&](const FakeCore::Args&) {
            if (c.whileReading) {
                cancel->trigger();
            }
            return std::optional<std::string>();
        });
        menu_.exportTrafficFile(false);
        ASSERT_EQ(service_.runningTransfer(), TrafficFilesService::Transfer::exporting);
        ASSERT_EQ(scheduler_.jobs.size(), 1u);
        cancel = button->menu()->actions().first();
        ASSERT_EQ(cancel->text(), "Cancel Export");
        if (!c.whileReading) {
            cancel->trigger();
        }
        scheduler_.runAllJobs();
        EXPECT_EQ(dialogs_.savePanels.size(), 1u);
        const QStringList left = QDir(target.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        EXPECT_EQ(left, c.earlierFile ? QStringList{"out.har"} : QStringList{}) << "no file and no temporary";
        if (c.earlierFile) {
            EXPECT_EQ(readFile(path), "earlier");
        }
        EXPECT_TRUE(dialogs_.alerts.empty()) << "a cancel is not told as a failure";
        EXPECT_EQ(button->text(), "Traffic Files");
        EXPECT_EQ(service_.runningTransfer(), TrafficFilesService::Transfer::none);
    }
}

// An import shows on the button how many entries of the file it has read, as an export does.
TEST_F(TrafficFilesMenuTest, AnImportCountsItsEntriesOnTheButton) {
    QList<TrafficEntry> entries;
    for (int i = 0; i < 600; ++i) {
        entries.append(makeEntry(QString::number(i), "GET", QStringLiteral("https://h/%1").arg(i), 5 + i));
    }
    dialogs_.openAnswers = {{writeHar("many.har", entries)}};
    QWidget host;
    QToolButton* button = menu_.createToolButton(&host);
    scheduler_.backgroundRunsAtOnce = false;
    menu_.importTrafficFile();
    ASSERT_EQ(scheduler_.jobs.size(), 1u);
    EXPECT_EQ(button->text(), "Traffic Files (Importing\u2026)");
    QStringList shown;
    QObject::connect(&service_, &TrafficFilesService::transferProgress, button,
                     [&] { shown.append(button->text()); });
    ManualScheduler::Job job = std::move(scheduler_.jobs.front());
    scheduler_.jobs.pop_front();
    job.work();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, QStringList({"Traffic Files (Importing 256/600)", "Traffic Files (Importing 512/600)",
                                  "Traffic Files (Importing 600/600)"}));
    job.done();
    QCoreApplication::processEvents();
    EXPECT_EQ(button->text(), "Traffic Files");
    EXPECT_EQ(store_.trafficStore().entries().size(), 600);
}

TEST_F(TrafficFilesMenuTest, ImportingAFileAlreadyLoadedAddsNoRows) {
    const QString first = writeHar(
        "first.har", {makeEntry("x", "GET", "https://h/a", 5), makeEntry("y", "GET", "https://h/b", 6)});
    const QString copy = folder_.filePath("copy.har");
    writeFile(copy, readFile(first));
    const QString other = writeHar("other.har", {makeEntry("x", "GET", "https://h/c", 5)});
    struct Step {
        const char* name;
        QString path;
        int rows;
    };
    const Step steps[] = {{"a file", first, 2},
                          {"the same file again", first, 2},
                          {"a copy of it under another name", copy, 2},
                          {"another file", other, 3}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        dialogs_.openAnswers = {{step.path}};
        menu_.importTrafficFile();
        QCoreApplication::processEvents();
        EXPECT_EQ(store_.trafficStore().entries().size(), step.rows);
    }
}

} // namespace
