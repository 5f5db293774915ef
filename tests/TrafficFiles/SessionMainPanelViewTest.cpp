#include "TrafficFiles/Views/SessionMainPanelView.h"
#include "SessionLibraryTestSupport.h"
#include "TrafficFiles/Views/SessionRow.h"
#include "Widgets/PillButton.h"
#include "Widgets/RailEmptyState.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QTest>
#include <QTextLayout>

using nlohmann::json;
using namespace sessions_test;

namespace {

class SessionMainPanelViewTest : public ::testing::Test {
protected:
    // A library whose index lists sessions of these entry counts, newest first.
    std::unique_ptr<HarSessionLibrary> libraryWithCounts(const QList<qint64>& counts) {
        json index = json::array();
        for (qsizetype i = 0; i < counts.size(); ++i) {
            index.push_back({{"id", QStringLiteral("00000000-0000-0000-0000-%1")
                                        .arg(i, 12, 10, QLatin1Char('0'))
                                        .toStdString()},
                             {"displayName", "s" + std::to_string(i) + ".har"},
                             {"createdAt", 800000000.0 - double(i)},
                             {"entryCount", counts.at(i)},
                             {"contentSha256", std::string(64, char('a' + i))}});
        }
        EXPECT_TRUE(writeFile(fx.indexPath(), QByteArray::fromStdString(index.dump())));
        return fx.openLibrary();
    }

    LibraryFixture fx;
    FakeFileDialogs dialogs;
};

QStringList labelTexts(const QWidget& widget) {
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            texts.append(label->text());
        }
    }
    return texts;
}

TEST_F(SessionMainPanelViewTest, SubtitleAndRowCounts) {
    struct Case {
        const char* name;
        QList<qint64> counts;
        const char* subtitle;
        QStringList rowCounts;
    };
    const Case cases[] = {
        {"one of one", {1}, "1 saved session \u00B7 1 request stored", {"1 request"}},
        {"two of eight", {3, 5}, "2 saved sessions \u00B7 8 requests stored", {"3 requests", "5 requests"}},
        {"zero is plural", {0}, "1 saved session \u00B7 0 requests stored", {"0 requests"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto library = libraryWithCounts(c.counts);
        SessionMainPanelView panel(*library, dialogs);
        EXPECT_EQ(panel.subtitle(), QString::fromUtf8(c.subtitle));
        EXPECT_FALSE(panel.isShowingEmptyState());
        QStringList rowCounts;
        for (const SessionRow* row : panel.rows()) {
            rowCounts.append(row->countText());
        }
        EXPECT_EQ(rowCounts, c.rowCounts);
    }
}

// The lines a word-wrapped label draws for its text, paragraph by paragraph.
QList<QStringList> wrappedLines(const QLabel& label) {
    QList<QStringList> paragraphs;
    for (const QString& paragraph : label.text().split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, label.font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        QStringList lines;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(label.contentsRect().width());
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        paragraphs << lines;
    }
    return paragraphs;
}

// An empty state's message never ends a paragraph with a lone word: the session panel's own message, and
// one whose last word would fall onto a line of its own at the message width.
TEST_F(SessionMainPanelViewTest, EmptyStateMessagesEndNoParagraphWithALoneWord) {
    auto library = fx.openLibrary();
    SessionMainPanelView panel(*library, dialogs);
    panel.resize(700, 400);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    RailEmptyState::Looks looks;
    looks.title = QStringLiteral("Nothing here");
    const QString lead = QStringLiteral("Rules you add here change matching requests on their way");
    looks.message = lead + QStringLiteral(" through.");
    // The message's font as the one empty-state look sets it.
    const QFont caption = RailEmptyState(looks).messageLabel()->font();
    // Wide enough for all but the last word.
    looks.messageWidth = QFontMetrics(caption).horizontalAdvance(lead) + 4;
    RailEmptyState crafted(looks);
    crafted.show();

    for (const QLabel* message : {panel.emptyState()->messageLabel(), crafted.messageLabel()}) {
        for (const QStringList& lines : wrappedLines(*message)) {
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_TRUE(lines.size() == 1 || lines.last().contains(QLatin1Char(' ')))
                << lines.join(QLatin1Char('|')).toStdString();
        }
    }
}

TEST_F(SessionMainPanelViewTest, RowShowsNameAndLocalDate) {
    auto library = libraryWithCounts({2});
    SessionMainPanelView panel(*library, dialogs);
    ASSERT_EQ(panel.rows().size(), 1);
    const SessionRow* row = panel.rows().at(0);
    EXPECT_EQ(row->nameText(), "s0.har");
    EXPECT_EQ(row->dateText(), SessionRow::dateText(library->sessions().at(0).createdAt));
    EXPECT_EQ(row->loadButton()->toolTip(),
              "Load this HAR into traffic and focus the HAR Import group in All Apps");
    EXPECT_EQ(row->removeButton()->toolTip(), "Remove saved copy");

    // Abbreviated date and short time, in local time.
    const QDateTime local(QDate(2026, 3, 7), QTime(14, 5));
    QString text = SessionRow::dateText(local.toUTC(), QLocale(QLocale::English, QLocale::UnitedStates));
    text.replace(QChar(0x202F), QLatin1Char(' '));
    EXPECT_EQ(text, "Mar 7, 2026, 2:05 PM");
}

TEST_F(SessionMainPanelViewTest, EmptyLibraryShowsTheEmptyStateAndAddsFromDisk) {
    auto library = fx.openLibrary();
    SessionMainPanelView panel(*library, dialogs);
    panel.resize(700, 400);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_TRUE(panel.isShowingEmptyState());
    EXPECT_TRUE(panel.rows().isEmpty());
    EXPECT_EQ(panel.subtitle(), "Store shared HARs and reload them into traffic when you need them.");
    const QStringList texts = labelTexts(panel);
    EXPECT_TRUE(texts.contains("Session"));
    EXPECT_TRUE(texts.contains("No saved sessions"));
    EXPECT_TRUE(texts.contains("Import a HAR from Traffic Files, or add one with the button above.\n"
                               "Tap a row here to load it into traffic and focus the HAR Import group."));
    EXPECT_EQ(panel.addButton()->text(), QString::fromUtf8("Import HAR\u2026"));
    EXPECT_EQ(panel.addButton()->symbol(), "plus");
    EXPECT_EQ(
        panel.addButton()->toolTip(),
        "Copy a HAR into this list without changing current traffic. Tap a row to load it into traffic.");
    EXPECT_EQ(panel.emptyAddButton()->text(), QString::fromUtf8("Import HAR\u2026"));
    EXPECT_TRUE(panel.emptyAddButton()->toolTip().isEmpty());
    EXPECT_EQ(panel.addButton()->buttonStyle().role, PillButtonStyle::Role::accent);
    EXPECT_EQ(panel.emptyAddButton()->buttonStyle().role, PillButtonStyle::Role::accent);

    // Both buttons open the same panel; cancelling changes nothing.
    QTest::mouseClick(panel.addButton(), Qt::LeftButton);
    ASSERT_EQ(dialogs.openPanels.size(), 1u);
    const Platform::OpenPanelOptions& options = dialogs.openPanels[0];
    EXPECT_EQ(options.title, "Add HAR to sessions");
    EXPECT_EQ(options.allowedFileTypes, QStringList({"har", "json"}));
    EXPECT_FALSE(options.allowsMultipleSelection);
    EXPECT_FALSE(options.canChooseDirectories);
    EXPECT_TRUE(options.canChooseFiles);
    EXPECT_TRUE(panel.isShowingEmptyState());

    const QString path = fx.files.filePath("shared-by-colleague.json");
    ASSERT_TRUE(writeFile(path, harOf(2)));
    dialogs.openAnswers.push_back({path});
    QTest::mouseClick(panel.emptyAddButton(), Qt::LeftButton);
    ASSERT_EQ(dialogs.openPanels.size(), 2u);
    EXPECT_EQ(dialogs.openPanels[1].title, "Add HAR to sessions");
    EXPECT_FALSE(panel.isShowingEmptyState());
    ASSERT_EQ(panel.rows().size(), 1);
    EXPECT_EQ(panel.rows().at(0)->nameText(), "shared-by-colleague.json");
    EXPECT_EQ(panel.subtitle(), "1 saved session \u00B7 2 requests stored");
    // Adding touches neither traffic nor navigation.
    QCoreApplication::processEvents();
    EXPECT_EQ(fx.trafficCount(), 0);
    EXPECT_EQ(fx.navigation.selectedTab(), 1);
}

TEST_F(SessionMainPanelViewTest, HoverSwapsTheChevronForTheRemoveButton) {
    auto library = libraryWithCounts({1, 2});
    SessionMainPanelView panel(*library, dialogs);
    panel.resize(700, 400);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    SessionRow* first = panel.rows().at(0);
    SessionRow* second = panel.rows().at(1);
    EXPECT_TRUE(first->chevron()->isVisible());
    EXPECT_FALSE(first->removeButton()->isVisible());

    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QApplication::sendEvent(first, &enter);
    EXPECT_EQ(panel.hoveredSessionId(), library->sessions().at(0).id);
    EXPECT_TRUE(first->isHovered());
    EXPECT_FALSE(first->chevron()->isVisible());
    EXPECT_TRUE(first->removeButton()->isVisible());
    EXPECT_FALSE(second->isHovered());
    EXPECT_TRUE(second->chevron()->isVisible());

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(first, &leave);
    EXPECT_EQ(panel.hoveredSessionId(), std::nullopt);
    EXPECT_FALSE(first->isHovered());
    EXPECT_TRUE(first->chevron()->isVisible());
    EXPECT_TRUE(waitUntil([&] { return !first->removeButton()->isVisible(); }));
}

TEST_F(SessionMainPanelViewTest, RemoveAsksFirstAndCancelKeepsTheSession) {
    auto library = fx.openLibrary();
    library->addSession(harOf(1, "one"), "one.har");
    library->addSession(harOf(2, "two"), "two.har");
    SessionMainPanelView panel(*library, dialogs);
    const SavedHarSession two = library->sessions().at(0);

    dialogs.alertAnswers = {1}; // Cancel
    panel.rows().at(0)->removeButton()->click();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    const Platform::AlertOptions& alert = dialogs.alerts[0];
    EXPECT_EQ(alert.messageText, "Remove this session?");
    EXPECT_EQ(alert.informativeText,
              "The saved copy under Application Support will be deleted. This does not affect live capture.");
    EXPECT_EQ(alert.buttons, QStringList({"Remove", "Cancel"}));
    EXPECT_EQ(panel.removeConfirm(), std::nullopt);
    EXPECT_EQ(library->sessions().size(), 2);
    EXPECT_TRUE(QFile::exists(library->sessionFileURL(two.id)));

    dialogs.alertAnswers = {-1}; // closed some other way
    panel.rows().at(0)->removeButton()->click();
    EXPECT_EQ(library->sessions().size(), 2);
    EXPECT_EQ(panel.removeConfirm(), std::nullopt);

    dialogs.alertAnswers = {0}; // Remove
    panel.rows().at(0)->removeButton()->click();
    EXPECT_EQ(panel.removeConfirm(), std::nullopt);
    ASSERT_EQ(library->sessions().size(), 1);
    EXPECT_EQ(library->sessions().at(0).displayName, "one.har");
    EXPECT_FALSE(QFile::exists(library->sessionFileURL(two.id)));
    ASSERT_EQ(panel.rows().size(), 1);
    EXPECT_EQ(panel.rows().at(0)->nameText(), "one.har");

    dialogs.alertAnswers = {0};
    panel.rows().at(0)->removeButton()->click();
    EXPECT_TRUE(panel.isShowingEmptyState());
    EXPECT_EQ(panel.subtitle(), "Store shared HARs and reload them into traffic when you need them.");
}

TEST_F(SessionMainPanelViewTest, LoadingAddsTheExchangesAndFocusesTheHarGroup) {
    auto library = fx.openLibrary();
    library->addSession(fixture("browser.har"), "browser.har");
    const QList<SavedHarSession> before = library->sessions();
    SessionMainPanelView panel(*library, dialogs);
    panel.resize(700, 400);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    // The icon is no part of the load button.
    QTest::mouseClick(panel.rows().at(0)->icon(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(fx.trafficCount(), 0);
    EXPECT_EQ(fx.navigation.selectedTab(), 1);

    QTest::mouseClick(panel.rows().at(0)->loadButton(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(waitUntil([&] { return fx.trafficCount() == 3; }));
    EXPECT_EQ(fx.filters.appGroupFilter(), AppGroupFilter({"HAR Import", std::nullopt}));
    EXPECT_EQ(fx.navigation.selectedTab(), 0);
    EXPECT_EQ(fx.navigation.trafficRailSection(), TrafficRailSection::all);
    EXPECT_EQ(library->sessions(), before);

    // Loaded twice, the exchanges are listed once, each with an identity of its own.
    panel.loadSession(before.at(0));
    QCoreApplication::processEvents();
    EXPECT_EQ(fx.trafficCount(), 3);
    QSet<QString> ids;
    for (const TrafficRow& entry : fx.store.trafficStore().entries()) {
        ids.insert(entry.id);
    }
    EXPECT_EQ(ids.size(), 3);
}

TEST_F(SessionMainPanelViewTest, LoadingWhileAnExportOrImportRunsIsRefusedWithAWord) {
    struct Case {
        const char* name;
        bool exporting;
        const char* refusal;
    };
    const Case cases[] = {
        {"during an export", true, "An export is already running"},
        {"during an import", false, "An import is already running"},
    };
    auto library = fx.openLibrary();
    library->addSession(harOf(2, "saved"), "saved.har");
    const QString other = fx.files.filePath("other.har");
    ASSERT_TRUE(writeFile(other, harOf(1, "other")));
    SessionMainPanelView panel(*library, dialogs);
    fx.scheduler.backgroundRunsAtOnce = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.alerts.clear();
        ASSERT_TRUE(c.exporting ? fx.transfers.exportHar(fx.files.filePath("export.har"), false,
                                                         [](bool, const QString&) {})
                                : fx.transfers.importHarFile(other, [](int) {}));
        panel.rows().at(0)->loadButton()->click();
        ASSERT_EQ(dialogs.alerts.size(), 1u);
        EXPECT_EQ(dialogs.alerts[0].messageText, c.refusal);
        EXPECT_EQ(dialogs.alerts[0].informativeText,
                  "Wait for it to finish, or cancel it from the Traffic Files menu, then try again.");
        EXPECT_EQ(fx.scheduler.jobs.size(), 1u) << "nothing of the session was queued";
        fx.scheduler.runAllJobs();
    }
    QCoreApplication::processEvents();
    const qsizetype before = fx.trafficCount();
    EXPECT_EQ(fx.navigation.selectedTab(), 1);

    // Once nothing runs, the same button loads the session.
    dialogs.alerts.clear();
    panel.rows().at(0)->loadButton()->click();
    fx.scheduler.runAllJobs();
    EXPECT_TRUE(waitUntil([&] { return fx.trafficCount() == before + 2; }));
    EXPECT_EQ(fx.navigation.selectedTab(), 0);
    EXPECT_TRUE(dialogs.alerts.empty());
}

TEST_F(SessionMainPanelViewTest, AddingReadsTheFileAsABackgroundImportAndKeepsOneRowPerContent) {
    struct Step {
        const char* name;
        const char* file;
        const char* content;
        bool cancel;
        qsizetype rows;
        const char* newest;
    };
    const Step steps[] = {
        {"a new file", "shared.har", "shared", false, 1, "shared.har"},
        {"the same file again", "shared.har", "shared", false, 1, "shared.har"},
        {"the same content under another name", "copy.json", "shared", false, 1, "shared.har"},
        {"a cancelled add", "other.har", "other", true, 1, "shared.har"},
        {"another content", "other.har", "other", false, 2, "other.har"},
    };
    // Made once each: a document carries the time it was made.
    const QHash<QString, QByteArray> contents = {{"shared", harOf(2, "shared")}, {"other", harOf(2, "other")}};
    auto library = fx.openLibrary();
    SessionMainPanelView panel(*library, dialogs);
    fx.scheduler.backgroundRunsAtOnce = false;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const QString path = fx.files.filePath(QString::fromUtf8(step.file));
        ASSERT_TRUE(writeFile(path, contents.value(QString::fromUtf8(step.content))));
        const qsizetype before = panel.rows().size();
        dialogs.openAnswers.push_back({path});
        panel.addButton()->click();
        // The click only starts the import: reading and parsing wait for the service's background job.
        EXPECT_EQ(fx.transfers.runningTransfer(), TrafficFilesService::Transfer::importing);
        EXPECT_EQ(fx.scheduler.jobs.size(), 1u);
        EXPECT_EQ(panel.rows().size(), before);
        if (step.cancel) {
            fx.transfers.cancelTransfer();
        }
        fx.scheduler.runAllJobs();
        EXPECT_EQ(fx.transfers.runningTransfer(), TrafficFilesService::Transfer::none);
        ASSERT_EQ(panel.rows().size(), step.rows);
        EXPECT_EQ(panel.rows().at(0)->nameText(), step.newest);
        EXPECT_EQ(fx.copies().size(), step.rows);
    }
    EXPECT_EQ(panel.subtitle(), "2 saved sessions \u00B7 4 requests stored");
    EXPECT_TRUE(dialogs.alerts.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(fx.trafficCount(), 0) << "adding leaves traffic alone";
    EXPECT_EQ(fx.navigation.selectedTab(), 1);
}

TEST_F(SessionMainPanelViewTest, AddingWhileAnExportOrImportRunsIsRefusedWithAWord) {
    struct Case {
        const char* name;
        bool exporting;
        const char* refusal;
    };
    const Case cases[] = {
        {"during an export", true, "An export is already running"},
        {"during an import", false, "An import is already running"},
    };
    auto library = fx.openLibrary();
    const QString picked = fx.files.filePath("picked.har");
    ASSERT_TRUE(writeFile(picked, harOf(2, "picked")));
    const QString other = fx.files.filePath("other.har");
    ASSERT_TRUE(writeFile(other, harOf(1, "other")));
    SessionMainPanelView panel(*library, dialogs);
    fx.scheduler.backgroundRunsAtOnce = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.alerts.clear();
        ASSERT_TRUE(c.exporting ? fx.transfers.exportHar(fx.files.filePath("export.har"), false,
                                                         [](bool, const QString&) {})
                                : fx.transfers.importHarFile(other, [](int) {}));
        dialogs.openPanels.clear();
        panel.addButton()->click();
        EXPECT_TRUE(dialogs.openPanels.empty()) << "no file is asked for";
        ASSERT_EQ(dialogs.alerts.size(), 1u);
        EXPECT_EQ(dialogs.alerts[0].messageText, c.refusal);
        EXPECT_EQ(dialogs.alerts[0].informativeText,
                  "Wait for it to finish, or cancel it from the Traffic Files menu, then try again.");
        EXPECT_EQ(fx.scheduler.jobs.size(), 1u) << "nothing of the added file was queued";
        fx.scheduler.runAllJobs();
        EXPECT_TRUE(panel.rows().isEmpty());
    }

    // Once nothing runs, the same button adds the file.
    dialogs.alerts.clear();
    dialogs.openAnswers.push_back({picked});
    panel.addButton()->click();
    fx.scheduler.runAllJobs();
    ASSERT_EQ(panel.rows().size(), 1);
    EXPECT_EQ(panel.rows().at(0)->nameText(), "picked.har");
    EXPECT_TRUE(dialogs.alerts.empty());
}

TEST_F(SessionMainPanelViewTest, ACopyGoneFromDiskLoadsNothing) {
    auto library = fx.openLibrary();
    library->addSession(harOf(2), "gone.har");
    SessionMainPanelView panel(*library, dialogs);
    ASSERT_TRUE(QFile::remove(library->sessionFileURL(library->sessions().at(0).id)));
    panel.rows().at(0)->loadButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(fx.trafficCount(), 0);
    EXPECT_EQ(fx.filters.appGroupFilter(), std::nullopt);
    EXPECT_EQ(fx.navigation.selectedTab(), 1);
    EXPECT_EQ(panel.rows().size(), 1);
    EXPECT_TRUE(dialogs.alerts.empty());
}

} // namespace
