#include "Mapping/Views/MapToLocalView.h"

#include "FakeCore.h"
#include "FakePlatform.h"
#include "Platform/Json.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Platform/WidgetFileDialogs.h"
#include "RealChooserDriver.h"
#include "TestSupport.h"
#include "TextContrast.h"
#include "Traffic/EntryReader.h"
#include "Widgets/PillButton.h"
#include "Widgets/PlainTextEditor.h"
#include "ostrevo_core.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// Reads as the application's do: off the main thread, the answer handed back on it.
const EntryReader& coreReader() {
    static const EntryReader reader(Platform::Scheduler::standard());
    return reader;
}

TrafficEntry pendingExchange() {
    TrafficEntry e;
    e.id = "e-42";
    e.host = "api.example.test";
    e.scheme = "https";
    e.request.method = "get";
    e.request.url = "https://api.example.test/v1/items?x=1";
    e.request.path = "/v1/items";
    e.request.version = "HTTP/1.1";
    return e;
}

HttpResponse answer(quint16 status, const QByteArray& body) {
    HttpResponse r;
    r.statusCode = status;
    r.statusText = "OK";
    r.version = "HTTP/1.1";
    r.headers = {{"content-type", "text/plain"}};
    r.body = body;
    r.timestamp = 1234;
    return r;
}

template <class T> T* child(QWidget& view, const char* name) {
    return view.findChild<T*>(QString::fromLatin1(name));
}

class MapLocalEditorViewTest : public ::testing::Test {
protected:
    void SetUp() override { Platform::UserDefaults::standard().clearAll(); }

    MapLocalManager store_{testSettings()};
    Platform::WidgetFileDialogs dialogs_{Platform::UserDefaults::standard()};

    std::unique_ptr<MapToLocalView> open(const TrafficEntry& entry) {
        auto view = std::unique_ptr<MapToLocalView>(MapToLocalView::forCapturedExchange(
            entry, MapToLocalView::Services{store_, &coreReader(), dialogs_}));
        view->show();
        return view;
    }

    // Map Local core calls in order: "clear", "add:<json>".
    static QStringList coreWrites() {
        QStringList out;
        for (const auto& call : FakeCore::instance().calls()) {
            if (call.function == "ostrevo_clear_mappings") {
                out.append("clear");
            } else if (call.function == "ostrevo_add_mapping") {
                out.append("add");
            }
        }
        return out;
    }
};

} // namespace

// The rules under the title and above the buttons are the faint ones every sheet draws, not black lines.
TEST_F(MapLocalEditorViewTest, DrawsFaintRulesUnderItsTitleAndAboveItsButtons) {
    FakeCore::instance().setReply("ostrevo_get_entry", pendingExchange().toJsonBytes().toStdString());
    auto view = open(pendingExchange());
    view->resize(720, 640);
    QCoreApplication::processEvents();
    const QList<double> rules = TextContrast::horizontalRules(view.get());
    ASSERT_EQ(rules.size(), 2);
    for (const double rule : rules) {
        EXPECT_GT(rule, 1.0) << "drawn";
        EXPECT_LT(rule, 1.6) << "a faint rule, not a dark line";
    }
}

TEST_F(MapLocalEditorViewTest, HydratesFromTheCoreOnItsSecondPass) {
    TrafficEntry withAnswer = pendingExchange();
    withAnswer.response = answer(404, "gone for good");
    // First pass: the core has no response yet; second pass, 0.48 s later, it has.
    FakeCore::instance().queueReply("ostrevo_get_entry", pendingExchange().toJsonBytes().toStdString());
    FakeCore::instance().queueReply("ostrevo_get_entry", withAnswer.toJsonBytes().toStdString());

    auto view = open(pendingExchange());
    EXPECT_EQ(child<QLineEdit>(*view, "statusCodeField")->text(), "200");
    EXPECT_EQ(child<QLabel>(*view, "sourceStatusText")->text(), "Inline body is empty");
    EXPECT_FALSE(view->isSaveEnabled());
    EXPECT_EQ(child<QComboBox>(*view, "methodPicker")->currentText(), "GET");

    ASSERT_TRUE(waitUntil([&] { return child<QLineEdit>(*view, "statusCodeField")->text() == "404"; }));
    EXPECT_EQ(child<QLineEdit>(*view, "contentTypeField")->text(), "text/plain");
    EXPECT_EQ(child<PlainTextEditor>(*view, "responseBodyEditor")->text(), "gone for good");
    EXPECT_EQ(child<QLabel>(*view, "sourceStatusText")->text(), "Inline body \u00B7 13 characters");
    EXPECT_TRUE(view->isSaveEnabled());
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_get_entry"), 2u);
    EXPECT_EQ(FakeCore::instance().outstandingAllocations(), 0u);
}

TEST_F(MapLocalEditorViewTest, SaveStoresTheRuleAndResendsEnabledRules) {
    TrafficEntry entry = pendingExchange();
    entry.response = answer(200, R"({"b":1})");
    FakeCore::instance().setReply("ostrevo_get_entry", entry.toJsonBytes().toStdString());
    auto view = open(entry);
    child<QLineEdit>(*view, "nameField")->setText("  Items  ");
    QTest::keyClicks(child<QLineEdit>(*view, "nameField"), "!");
    child<QLineEdit>(*view, "statusCodeField")->setText("");
    QTest::keyClicks(child<QLineEdit>(*view, "statusCodeField"), "201");
    FakeCore::instance().reset();

    child<QPushButton>(*view, "saveButton")->click();
    ASSERT_EQ(store_.requestMappings().size(), 1);
    const RequestMapping saved = store_.requestMappings().first();
    EXPECT_EQ(saved.name, "Items  !");
    EXPECT_EQ(saved.statusCode, 201);
    EXPECT_EQ(saved.method, "GET");
    EXPECT_EQ(saved.path, "/v1/items");
    EXPECT_EQ(saved.host, "api.example.test");
    EXPECT_EQ(saved.responseBody, "{\n  \"b\": 1\n}");
    EXPECT_EQ(coreWrites(), (QStringList{"clear", "add"}));
    const json sent =
        json::parse(FakeCore::instance().callsTo("ostrevo_add_mapping").at(0).args.at(0).value());
    EXPECT_EQ(sent.at("id"),
              QByteArray("GET-https://api.example.test/v1/items?x=1").toBase64().toStdString());
    EXPECT_EQ(sent.at("statusCode"), 201);
    EXPECT_FALSE(sent.contains("responseFilePath"));
    EXPECT_EQ(view->result(), QDialog::Accepted);
}

TEST_F(MapLocalEditorViewTest, UnusableStatusCodeSavesNothingAndSaysWhy) {
    TrafficEntry entry = pendingExchange();
    entry.response = answer(200, "x");
    auto view = open(entry);
    for (const char* typed : {"0", "1000", "-1", "20 0"}) {
        child<QLineEdit>(*view, "statusCodeField")->setText("");
        QTest::keyClicks(child<QLineEdit>(*view, "statusCodeField"), typed);
        ASSERT_TRUE(view->isSaveEnabled());
        child<QPushButton>(*view, "saveButton")->click();
        EXPECT_TRUE(store_.requestMappings().isEmpty()) << typed;
        EXPECT_EQ(view->problemText(), "Status code must be a whole number from 100 to 999.") << typed;
        EXPECT_TRUE(view->isVisible());
    }
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_add_mapping"), 0u);
}

TEST_F(MapLocalEditorViewTest, PausedResponseModeHandsTheMockToTheCallback) {
    TrafficEntry paused = pendingExchange();
    paused.response = answer(200, "original");
    std::vector<HttpResponse> handed;
    MapLocalManager rules{testSettings()};
    auto view = std::unique_ptr<MapToLocalView>(MapToLocalView::forPausedResponse(
        paused, [&](const HttpResponse& mock) { handed.push_back(mock); },
        MapToLocalView::Services{rules, &coreReader(), dialogs_}));
    view->show();
    ASSERT_NE(child<QLabel>(*view, "pausedModeNote"), nullptr);
    auto* editor = child<PlainTextEditor>(*view, "responseBodyEditor");
    editor->selectAll();
    QTest::keyClicks(editor, "patched");
    child<QPushButton>(*view, "saveButton")->click();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].statusCode, 200);
    EXPECT_EQ(handed[0].body, "patched");
    EXPECT_EQ(handed[0].headers.value("content-type"), "text/plain");
    EXPECT_TRUE(store_.requestMappings().isEmpty()) << "the paused mode stores through the store it is given";
    EXPECT_EQ(rules.requestMappings().size(), 1);
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_get_entry"), 0u)
        << "a paused response is never re-read";

    // Cancel stores nothing and calls nothing.
    auto cancelled = std::unique_ptr<MapToLocalView>(MapToLocalView::forPausedResponse(
        paused, [&](const HttpResponse& mock) { handed.push_back(mock); },
        MapToLocalView::Services{rules, &coreReader(), dialogs_}));
    cancelled->show();
    QTest::keyClick(cancelled.get(), Qt::Key_Escape);
    EXPECT_EQ(cancelled->result(), QDialog::Rejected);
    EXPECT_EQ(handed.size(), 1u);
    EXPECT_EQ(rules.requestMappings().size(), 1);
}

TEST_F(MapLocalEditorViewTest, LocalFilesAreReadOffTheWindowWithALimit) {
    TempFolder folder;
    const QString small = folder.filePath("mock.json");
    const QString large = folder.filePath("large.json");
    ASSERT_TRUE(writeFile(small, R"({"from":"file"})"));
    ASSERT_TRUE(writeFile(large, QByteArray(MapToLocalForm::maxResponseFileBytes + 1, 'a')));

    auto view = open(pendingExchange());
    child<QPushButton>(*view, "localFileSegment")->click();
    EXPECT_FALSE(view->isSaveEnabled());
    view->chooseFile(large);
    ASSERT_TRUE(waitUntil([&] { return !view->problemText().isEmpty(); }));
    EXPECT_EQ(view->problemText(), "The file is larger than 16 MB and was not read.");
    child<QPushButton>(*view, "saveButton")->click();
    ASSERT_TRUE(waitUntil([&] { return view->isSaveEnabled(); }));
    EXPECT_TRUE(store_.requestMappings().isEmpty());

    view->chooseFile(small);
    ASSERT_TRUE(waitUntil([&] {
        return child<QLabel>(*view, "filePathLabel")->text() == small && view->problemText().isEmpty();
    }));
    EXPECT_EQ(child<QLabel>(*view, "sourceStatusText")->text(), "Local file \u00B7 " + small);
    ASSERT_TRUE(writeFile(small, R"({"changed":true})"));
    child<QPushButton>(*view, "saveButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !store_.requestMappings().isEmpty(); }));
    EXPECT_EQ(store_.requestMappings()[0].responseBody, R"({"changed":true})") << "read again at Save";
    EXPECT_EQ(store_.requestMappings()[0].responseFilePath, small);
}

// The editor is a sheet over the main window, as the app opens it; its chooser must take the user's keys.
TEST_F(MapLocalEditorViewTest, TheChooserOfTheSheetTakesATypedPathAndItsChoiceLandsInTheSheet) {
    TempFolder folder;
    const QString file = folder.filePath("mock.json");
    ASSERT_TRUE(writeFile(file, R"({"from":"chooser"})"));
    Platform::UserDefaults::standard().setValue(Platform::FileDialogs::lastFolderKey, folder.path());

    QWidget mainWindow;
    mainWindow.resize(900, 700);
    dialogs_.setParentWindow(&mainWindow);
    mainWindow.show();
    auto* view = MapToLocalView::forCapturedExchange(
        pendingExchange(), MapToLocalView::Services{store_, &coreReader(), dialogs_}, &mainWindow);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->open();
    child<QPushButton>(*view, "localFileSegment")->click();
    child<QPushButton>(*view, "selectFileButton")->click();

    QFileDialog* chooser = RealChooser::shown<QFileDialog>();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(QDir(chooser->directory()).absolutePath(), QDir(folder.path()).absolutePath())
        << "opens in the last folder used";
    RealChooser::choose(chooser, file);
    EXPECT_TRUE(waitUntil([&] { return child<QLabel>(*view, "filePathLabel")->text() == file; }));
    EXPECT_EQ(RealChooser::shown<QFileDialog>(), nullptr);
    view->close();
}

// The source segments stand apart with their labels clear of their borders.
TEST_F(MapLocalEditorViewTest, SourceSegmentsKeepTheirLabelsClearOfTheirBorders) {
    FakeCore::instance().setReply("ostrevo_get_entry", pendingExchange().toJsonBytes().toStdString());
    auto view = open(pendingExchange());
    QApplication::processEvents();
    auto* file = child<QPushButton>(*view, "localFileSegment");
    auto* body = child<QPushButton>(*view, "inlineBodySegment");
    ASSERT_TRUE(file && body);
    for (QPushButton* segment : {file, body}) {
        const auto [first, right] = labelClearance(segment);
        EXPECT_GE(first, 10) << segment->text().toStdString();
        EXPECT_GE(right, 10) << segment->text().toStdString();
    }
    EXPECT_GE(body->x() - (file->x() + file->width()), 8);
}

// Apart from the source segments, every button of the sheet is of the app's one family.
TEST_F(MapLocalEditorViewTest, EveryOtherButtonIsOfTheAppsFamily) {
    FakeCore::instance().setReply("ostrevo_get_entry", pendingExchange().toJsonBytes().toStdString());
    auto view = open(pendingExchange());
    QStringList platform;
    for (QPushButton* button : view->findChildren<QPushButton*>()) {
        if (!button->isCheckable() && !qobject_cast<PillButton*>(button)) {
            platform << button->text();
        }
    }
    EXPECT_TRUE(platform.isEmpty()) << platform.join(", ").toStdString();
}
