#include "TrafficFiles/HarSessionLibrary.h"
#include "App/AppServices.h"
#include "App/OstrevoApp.h"
#include "FakePlatform.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainToolbar.h"
#include "MainWindow/MainWindow.h"
#include "Platform/Json.h"
#include "SessionLibraryTestSupport.h"
#include "TrafficFiles/TrafficFilesMenu.h"
#include "TrafficFiles/TrafficFilesService.h"
#include "TrafficFiles/TrafficFilesServices.h"
#include "TrafficFiles/Views/SessionMainPanelView.h"
#include "TrafficFiles/Views/SessionRow.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QToolButton>

#include <sys/stat.h>

#include <algorithm>

using nlohmann::json;
using namespace sessions_test;

namespace {

// A file's import and copy each end with a synced write: on a loaded machine beside other builds' tests a
// wait gives up only where the app is plainly stuck, and ends as soon as what it waits for is there.
constexpr int slowMachineMs = 60000;

int fileMode(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return -1;
    }
    return int(info.st_mode & 0777);
}

QStringList names(const HarSessionLibrary& library) {
    QStringList out;
    for (const SavedHarSession& session : library.sessions()) {
        out.append(session.displayName);
    }
    return out;
}

json indexRow(const char* id, const char* name, double createdAt, qint64 count = 1) {
    return json{{"id", id},
                {"displayName", name},
                {"createdAt", createdAt},
                {"entryCount", count},
                {"contentSha256", std::string(64, 'a')}};
}

class HarSessionLibraryTest : public ::testing::Test {
protected:
    LibraryFixture fx;
};

TEST_F(HarSessionLibraryTest, SameBytesAreKeptOnceUnderTheFirstNameDateAndPlace) {
    auto library = fx.openLibrary();
    const QByteArray bytes = harOf(3, "same");
    library->addSession(bytes, "first.har");
    const SavedHarSession first = library->sessions().value(0);
    library->addSession(harOf(1, "other"), "other.har");
    library->addSession(bytes, "again.har");
    const QString picked = fx.files.filePath("picked.har");
    ASSERT_TRUE(writeFile(picked, bytes));
    EXPECT_EQ(library->addSessionFromFile(picked), 3) << "known content still reports its count";

    EXPECT_EQ(names(*library), QStringList({"other.har", "first.har"}));
    EXPECT_EQ(library->sessions().value(1), first);
    EXPECT_EQ(fx.copies().size(), 2);
    EXPECT_EQ(readFile(library->sessionFileURL(first.id)), bytes) << "the copy holds the exact bytes";

    // One character more is other content.
    library->addSession(bytes + " ", "spaced.har");
    EXPECT_EQ(names(*library), QStringList({"spaced.har", "other.har", "first.har"}));
    EXPECT_EQ(fx.copies().size(), 3);
}

TEST_F(HarSessionLibraryTest, IndexIsACompactArrayNewestFirst) {
    auto library = fx.openLibrary();
    const QByteArray browser = fixture("browser.har");
    ASSERT_FALSE(browser.isEmpty());
    library->addSession(harOf(2, "older"), "older.har");
    library->addSession(browser, "/captures/browser.har");

    const QByteArray text = readFile(fx.indexPath());
    EXPECT_TRUE(text.startsWith(R"([{"id":")")) << text.toStdString();
    EXPECT_FALSE(text.contains('\n'));
    const json index = json::parse(text.toStdString());
    ASSERT_TRUE(index.is_array());
    ASSERT_EQ(index.size(), 2u);
    const json& row = index[0];
    EXPECT_EQ(row.size(), 5u);
    EXPECT_EQ(row["displayName"], "browser.har");
    EXPECT_EQ(row["entryCount"], 3);
    EXPECT_EQ(row["contentSha256"], "6d4896e86b0e95aa1f322e31e7c4dfe94967662d92b93c51a8b8939b4d194234");
    const QString id = QString::fromStdString(row["id"].get<std::string>());
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    EXPECT_EQ(readFile(fx.copiesPath() + "/" + id + ".har"), browser);
    ASSERT_TRUE(row["createdAt"].is_number());
    // Seconds since 2001-01-01 UTC.
    const double expected = double(QDateTime::currentSecsSinceEpoch() - 978307200LL);
    EXPECT_NEAR(row["createdAt"].get<double>(), expected, 120.0);
    EXPECT_EQ(index[1]["displayName"], "older.har");

    // A library made again from the index holds the same rows.
    auto reopened = fx.openLibrary();
    EXPECT_EQ(reopened->sessions(), library->sessions());
}

TEST_F(HarSessionLibraryTest, LoadingSortsNewestFirstKeepingFileOrderForEqualDates) {
    const json index = json::array({indexRow("00000000-0000-0000-0000-00000000000A", "A", 100),
                                    indexRow("00000000-0000-0000-0000-00000000000B", "B", 300),
                                    indexRow("00000000-0000-0000-0000-00000000000C", "C", 300.5),
                                    indexRow("00000000-0000-0000-0000-00000000000D", "D", 300),
                                    indexRow("00000000-0000-0000-0000-00000000000E", "E", 200)});
    ASSERT_TRUE(writeFile(fx.indexPath(), QByteArray::fromStdString(index.dump())));
    auto library = fx.openLibrary();
    EXPECT_EQ(names(*library), QStringList({"C", "B", "D", "E", "A"}));
    EXPECT_EQ(library->sessions().value(0).createdAt,
              QDateTime(QDate(2001, 1, 1), QTime(0, 5, 0, 500), Qt::UTC));
}

TEST_F(HarSessionLibraryTest, AnIndexWithOneBadRowLoadsNothing) {
    const auto good = indexRow("0A1B2C3D-0000-0000-0000-000000000001", "good", 1);
    struct Case {
        const char* name;
        json bad;
    };
    auto without = [&](const char* key) {
        json row = indexRow("0A1B2C3D-0000-0000-0000-000000000002", "bad", 2);
        row.erase(key);
        return row;
    };
    auto with = [&](const char* key, json value) {
        json row = indexRow("0A1B2C3D-0000-0000-0000-000000000002", "bad", 2);
        row[key] = std::move(value);
        return row;
    };
    const Case cases[] = {
        {"no id", without("id")},
        {"no displayName", without("displayName")},
        {"no createdAt", without("createdAt")},
        {"no entryCount", without("entryCount")},
        {"no contentSha256", without("contentSha256")},
        {"id not a UUID", with("id", "session-2")},
        {"createdAt as text", with("createdAt", "2024-01-01T00:00:00Z")},
        {"entryCount with fraction", with("entryCount", 1.5)},
        {"displayName as number", with("displayName", 7)},
        {"row not an object", json::array()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(fx.indexPath(), QByteArray::fromStdString(json::array({good, c.bad}).dump())));
        EXPECT_TRUE(fx.openLibrary()->sessions().isEmpty());
    }
    // Other keys are ignored.
    json extra = good;
    extra["note"] = "kept by a newer version";
    ASSERT_TRUE(writeFile(fx.indexPath(), QByteArray::fromStdString(json::array({extra}).dump())));
    EXPECT_EQ(names(*fx.openLibrary()), QStringList({"good"}));
}

TEST_F(HarSessionLibraryTest, BytesWithoutExchangesAddNothing) {
    const QByteArray emptyHar =
        R"({"log":{"version":"1.2","creator":{"name":"x","version":"1"},"entries":[]}})";
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"empty entries", emptyHar},
        {"JSON that is no HAR", R"({"format":"something else"})"},
        {"not JSON", "hello"},
        {"no bytes", ""},
    };
    auto library = fx.openLibrary();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        library->addSession(c.bytes, "x.har");
        const QString path = fx.files.filePath("x.har");
        ASSERT_TRUE(writeFile(path, c.bytes));
        EXPECT_EQ(library->addSessionFromFile(path), 0);
        library->importHarFile(path);
    }
    EXPECT_EQ(library->addSessionFromFile(fx.files.filePath("missing.har")), 0);
    EXPECT_TRUE(library->sessions().isEmpty());
    EXPECT_TRUE(fx.copies().isEmpty());
    EXPECT_FALSE(QFile::exists(fx.indexPath()));
    // The file routing's import leaves traffic, filter and navigation alone.
    QCoreApplication::processEvents();
    EXPECT_EQ(fx.trafficCount(), 0);
    EXPECT_EQ(fx.filters.appGroupFilter(), std::nullopt);
    EXPECT_EQ(fx.navigation.selectedTab(), 1);
}

TEST_F(HarSessionLibraryTest, DisplayNameIsTheLastPathComponent) {
    const std::pair<const char*, const char*> cases[] = {
        {"capture.har", "capture.har"},
        {"/Users/me/Downloads/api.har", "api.har"},
        {"exports/today/", "today"},
        {"", "session.har"},
        {"/", "/"},
    };
    for (const auto& [suggested, shown] : cases) {
        SCOPED_TRACE(suggested);
        EXPECT_EQ(HarSessionLibrary::displayNameFor(QString::fromUtf8(suggested)), QString::fromUtf8(shown));
    }
    auto library = fx.openLibrary();
    library->addSession(harOf(1, "n1"), "nested/dir/file.har");
    library->addSession(harOf(1, "n2"), "");
    EXPECT_EQ(names(*library), QStringList({"session.har", "file.har"}));
}

TEST_F(HarSessionLibraryTest, RemovingASessionWhoseCopyWasDeletedByHand) {
    auto library = fx.openLibrary();
    library->addSession(harOf(1, "keep"), "keep.har");
    library->addSession(harOf(2, "gone"), "gone.har");
    const SavedHarSession gone = library->sessions().value(0);
    const SavedHarSession keep = library->sessions().value(1);
    ASSERT_TRUE(QFile::remove(library->sessionFileURL(gone.id)));

    library->removeSession(gone);
    EXPECT_EQ(names(*library), QStringList({"keep.har"}));
    const json index = json::parse(readFile(fx.indexPath()).toStdString());
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0]["displayName"], "keep.har");
    EXPECT_TRUE(QFile::exists(library->sessionFileURL(keep.id)));

    library->removeSession(keep);
    EXPECT_TRUE(library->sessions().isEmpty());
    EXPECT_TRUE(fx.copies().isEmpty());
    EXPECT_EQ(readFile(fx.indexPath()), "[]");
}

TEST_F(HarSessionLibraryTest, OpeningAHarLoadsFocusesAndKeepsACopy) {
    auto library = fx.openLibrary();
    const QString path = fx.files.filePath("capture.har");
    ASSERT_TRUE(writeFile(path, fixture("browser.har")));
    library->importHarFile(path);

    EXPECT_TRUE(waitUntil([&] { return fx.trafficCount() == 3; }));
    for (const TrafficRow& entry : fx.store.trafficStore().entries()) {
        EXPECT_EQ(entry.appName, "HAR Import");
    }
    EXPECT_EQ(fx.filters.appGroupFilter(), AppGroupFilter({"HAR Import", std::nullopt}));
    EXPECT_EQ(fx.navigation.selectedTab(), 0);
    EXPECT_EQ(fx.navigation.trafficRailSection(), TrafficRailSection::all);
    ASSERT_EQ(names(*library), QStringList({"capture.har"}));
    EXPECT_EQ(library->sessions().value(0).entryCount, 3);
    EXPECT_EQ(readFile(library->sessionFileURL(library->sessions().value(0).id)), fixture("browser.har"));

    // Opened again: the traffic lists its exchanges once, the library keeps its one copy.
    library->importHarFile(path);
    QCoreApplication::processEvents();
    EXPECT_EQ(fx.trafficCount(), 3);
    EXPECT_EQ(library->sessions().size(), 1);
}

// A file opened through the application and a saved session loaded from its row are read as an import: the
// work waits on the background queue while the Traffic Files button shows it and offers to cancel it, and a
// cancelled read leaves traffic, focus and library as they were.
TEST_F(HarSessionLibraryTest, OpenedAndLoadedHarsAreReadInTheBackgroundAndCanBeCancelled) {
    struct Case {
        const char* name;
        bool savedSession;
        bool cancel;
        qsizetype rows;
        QStringList kept;
    };
    const Case cases[] = {
        {"an opened file, left to finish", false, false, 3, {"capture.har"}},
        {"an opened file, cancelled", false, true, 0, {}},
        {"a saved session, left to finish", true, false, 3, {"saved.har"}},
        {"a saved session, cancelled", true, true, 0, {"saved.har"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryFixture local;
        local.scheduler.backgroundRunsAtOnce = false;
        FakeFileDialogs dialogs;
        TrafficFilesMenu menu(local.transfers, dialogs);
        QWidget host;
        QToolButton* button = menu.createToolButton(&host);
        auto library = local.openLibrary();
        const QString path = local.files.filePath("capture.har");
        ASSERT_TRUE(writeFile(path, fixture("browser.har")));
        if (c.savedSession) {
            library->addSession(fixture("browser.har"), "saved.har");
            ASSERT_TRUE(library->loadSession(library->sessions().value(0)));
        } else {
            ASSERT_TRUE(library->importHarFile(path));
        }

        ASSERT_EQ(local.scheduler.jobs.size(), 1u);
        QCoreApplication::processEvents();
        EXPECT_EQ(local.trafficCount(), 0);
        EXPECT_EQ(local.navigation.selectedTab(), 1);
        EXPECT_EQ(button->text(), "Traffic Files (Importing\u2026)");
        const QList<QAction*> items = button->menu()->actions();
        ASSERT_FALSE(items.isEmpty());
        EXPECT_EQ(items.first()->text(), "Cancel Import");

        if (c.cancel) {
            items.first()->trigger();
        }
        local.scheduler.runJob();
        if (!c.savedSession && !c.cancel) {
            // The copy is hashed and written in the background as well.
            EXPECT_EQ(local.scheduler.jobs.size(), 1u);
            EXPECT_TRUE(library->sessions().isEmpty());
        }
        local.scheduler.runAllJobs();
        if (c.rows > 0) {
            EXPECT_TRUE(waitUntil([&] { return local.trafficCount() == c.rows; }));
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(local.trafficCount(), c.rows);
        EXPECT_EQ(local.navigation.selectedTab(), c.cancel ? 1 : 0);
        EXPECT_EQ(local.filters.appGroupFilter(),
                  c.cancel ? std::nullopt : std::optional(AppGroupFilter({"HAR Import", std::nullopt})));
        EXPECT_EQ(names(*library), c.kept);
        EXPECT_EQ(button->text(), "Traffic Files");
        EXPECT_EQ(button->menu()->actions().first()->text(), "Export Traffic");
        EXPECT_TRUE(dialogs.alerts.empty());
    }
}

TEST_F(HarSessionLibraryTest, SavedHarsAreReadableByTheOwnerOnly) {
    ASSERT_TRUE(QDir().mkpath(fx.copiesPath()));
    ASSERT_TRUE(QFile::setPermissions(fx.copiesPath(), QFileDevice::Permissions(0x7755)));
    ASSERT_TRUE(writeFile(fx.indexPath(), "[]"));
    ASSERT_TRUE(QFile::setPermissions(fx.indexPath(), QFileDevice::Permissions(0x6644)));
    auto library = fx.openLibrary();
    library->addSession(harOf(2, "secret"), "tokens.har");
    EXPECT_EQ(fileMode(fx.copiesPath()), 0700);
    EXPECT_EQ(fileMode(library->sessionFileURL(library->sessions().value(0).id)), 0600);
    EXPECT_EQ(fileMode(fx.indexPath()), 0600);
}

TEST_F(HarSessionLibraryTest, AnUnreadableIndexIsSetAsideBeforeItIsReplaced) {
    const QByteArray badRow = QByteArray::fromStdString(
        json::array({indexRow("0A1B2C3D-0000-0000-0000-000000000001", "older", 5), json{{"id", 1}}}).dump());
    const QByteArray cases[] = {"{ not json", badRow};
    for (const QByteArray& stored : cases) {
        SCOPED_TRACE(stored.toStdString());
        TempFolder folder;
        const HarSessionLibrary::Services services = fx.services();
        const QString index = folder.filePath("har_session_index.json");
        ASSERT_TRUE(writeFile(index, stored));
        {
            HarSessionLibrary library(folder.path(), services);
            EXPECT_TRUE(library.sessions().isEmpty());
            library.addSession(harOf(1, "new"), "new.har");
        }
        const QStringList aside =
            QDir(folder.path()).entryList({"har_session_index.json.corrupt-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(
            QRegularExpression("^har_session_index\\.json\\.corrupt-\\d{10}$").match(aside[0]).hasMatch());
        EXPECT_EQ(readFile(folder.filePath(aside[0])), stored) << "what could not be read is kept";
        EXPECT_EQ(fileMode(folder.filePath(aside[0])), 0600);
        HarSessionLibrary reopened(folder.path(), services);
        EXPECT_EQ(names(reopened), QStringList({"new.har"}));
    }
    // A readable index is simply rewritten.
    auto library = fx.openLibrary();
    library->addSession(harOf(1, "x"), "x.har");
    library->addSession(harOf(1, "y"), "y.har");
    EXPECT_TRUE(QDir(fx.folder.path()).entryList({"*.corrupt-*"}, QDir::Files).isEmpty());
}

TEST_F(HarSessionLibraryTest, ACopyThatCannotBeWrittenAddsNoRow) {
    // A plain file where the copies' folder belongs.
    ASSERT_TRUE(writeFile(fx.copiesPath(), "in the way"));
    auto library = fx.openLibrary();
    const QString path = fx.files.filePath("capture.har");
    ASSERT_TRUE(writeFile(path, harOf(2)));
    EXPECT_EQ(library->addSessionFromFile(path), 0);
    library->addSession(harOf(3), "direct.har");
    EXPECT_TRUE(library->sessions().isEmpty());
    EXPECT_FALSE(QFile::exists(fx.indexPath()));
}

// The application's own wiring: files it is handed and the Traffic Files import reach the shared library.
TEST(HarSessionLibraryWiring, OpenedFilesAndTrafficFilesImportsAreSaved) {
    FakeFileDialogs dialogs;
    TempFolder files;
    {
        OstrevoApp app(std::make_unique<AppServices>(fakePlatform(), dialogs));
        HarSessionLibrary& shared = app.services().trafficFiles().sessions();
        const QString opened = files.filePath("opened-by-system.har");
        ASSERT_TRUE(writeFile(opened, harOf(2, "system")));
        NavigationManager& navigation = app.services().navigation();
        navigation.setTrafficRailSection(TrafficRailSection::scripts);
        app.openFiles({opened});
        EXPECT_TRUE(
            waitUntil([&] { return shared.sessions().value(0).displayName == "opened-by-system.har"; }));
        EXPECT_EQ(navigation.trafficRailSection(), TrafficRailSection::all);
        // The window's Sessions section shows the same library.
        const auto* panel = app.window()->findChild<SessionMainPanelView*>();
        ASSERT_NE(panel, nullptr);
        ASSERT_FALSE(panel->rows().isEmpty());
        EXPECT_EQ(panel->rows().at(0)->nameText(), "opened-by-system.har");

        const QString imported = files.filePath("from-menu.har");
        ASSERT_TRUE(writeFile(imported, harOf(4, "menu")));
        dialogs.openAnswers.push_back({imported});
        app.window()->contentView()->toolbar()->trafficFilesMenu()->importTrafficFile();
        EXPECT_TRUE(waitUntil([&] { return shared.sessions().value(0).displayName == "from-menu.har"; }));
        EXPECT_EQ(shared.sessions().value(0).entryCount, 4);
        while (!shared.sessions().isEmpty()) {
            shared.removeSession(shared.sessions().first());
        }
    }
}

// A file handed to the application while an export or import runs is refused with the running transfer's
// word, and nothing of it is read; once the transfer ends the same file opens, its read shown on the button.
TEST(HarSessionLibraryWiring, AFileOpenedWhileATransferRunsIsRefusedWithAWord) {
    FakeFileDialogs dialogs;
    TempFolder files;
    OstrevoApp app(std::make_unique<AppServices>(fakePlatform(), dialogs));
    HarSessionLibrary& shared = app.services().trafficFiles().sessions();
    TrafficFilesService& transfers = app.services().trafficFiles().files();
    QToolButton* button = app.window()->contentView()->toolbar()->trafficFilesButton();
    const QString first = files.filePath("first.har");
    const QString second = files.filePath("second.har");
    ASSERT_TRUE(writeFile(first, harOf(2, "first")));
    ASSERT_TRUE(writeFile(second, harOf(3, "second")));
    struct Case {
        const char* name;
        std::function<bool()> start;
        const char* refusal;
        const char* kept; // the row the transfer leaves once its file is copied; none for an export
    };
    const Case cases[] = {
        {"an export",
         [&] {
             return transfers.exportHar(files.filePath("export.har"), false, [](bool, const QString&) {});
         },
         "An export is already running", nullptr},
        {"an import of another file",
         [&] {
             app.openFiles({first});
             return transfers.runningTransfer() == TrafficFilesService::Transfer::importing;
         },
         "An import is already running", "first.har"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.alerts.clear();
        // The transfer ends on the main thread, so it runs until events are taken.
        ASSERT_TRUE(c.start());
        app.openFiles({second});
        ASSERT_EQ(dialogs.alerts.size(), 1u);
        EXPECT_EQ(dialogs.alerts[0].messageText, c.refusal);
        EXPECT_TRUE(waitUntil(
            [&] { return transfers.runningTransfer() == TrafficFilesService::Transfer::none; }, slowMachineMs));
        // The earlier file's copy is written off the main thread after its import ends: once it is kept, a
        // later file's row cannot land under it.
        if (c.kept) {
            EXPECT_TRUE(waitUntil(
                [&] {
                    const auto& rows = shared.sessions();
                    return std::any_of(rows.cbegin(), rows.cend(),
                                       [&](const SavedHarSession& row) { return row.displayName == c.kept; });
                },
                slowMachineMs));
        }
        QCoreApplication::processEvents();
        for (const SavedHarSession& session : shared.sessions()) {
            EXPECT_NE(session.displayName, "second.har");
        }
    }

    dialogs.alerts.clear();
    app.openFiles({second});
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Traffic Files (Importing\u2026)");
    EXPECT_TRUE(
        waitUntil([&] { return shared.sessions().value(0).displayName == "second.har"; }, slowMachineMs));
    EXPECT_EQ(button->text(), "Traffic Files");
    EXPECT_TRUE(dialogs.alerts.empty());
    while (!shared.sessions().isEmpty()) {
        shared.removeSession(shared.sessions().first());
    }
}

} // namespace
