#include "Breakpoints/Views/BreakpointView.h"
#include "Breakpoints/BreakpointBridge.h"
#include "Breakpoints/BreakpointEditorController.h"

#include "BodyPreview/Appearance.h"
#include "BodyPreview/RequestBodyPresentation.h"
#include "BodyPreview/Views/JSONSyntaxHighlighter.h"
#include "FakeCore.h"
#include "FakePlatform.h"
#include "Inspector/Views/BodyEditorStack.h"
#include "Inspector/Views/RequestPane.h"
#include "Inspector/Views/RequestURLText.h"
#include "Inspector/Views/ResponsePane.h"
#include "Inspector/Views/TrafficDetailViewInline.h"
#include "Platform/BackgroundPool.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Session/ProxyManager.h"
#include "TestSupport.h"
#include "Widgets/PlainTextEditor.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <future>

namespace {

BreakpointState paused(const QString& id, BreakpointState::BreakpointStage stage) {
    BreakpointState state;
    state.id = id;
    state.entryId = "e-" + id;
    state.stage = stage;
    HttpRequest request;
    request.method = "POST";
    request.url = "https://api.example.test/orders";
    request.path = "/orders";
    request.version = "HTTP/1.1";
    request.body = "{}";
    state.originalRequest = request;
    if (stage == BreakpointState::BreakpointStage::response) {
        HttpResponse response;
        response.statusCode = 200;
        response.statusText = "OK";
        response.version = "HTTP/1.1";
        response.body = "done";
        state.originalResponse = response;
    }
    return state;
}

class BreakpointViewTest : public ::testing::Test {
protected:
    void SetUp() override { FakeCore::instance().reset(); }

    BreakpointBridge& bridge() { return bridge_; }
    ProxyManager& proxy() { return proxy_; }

    static void showActive(QWidget& view) {
        view.resize(1100, 720);
        view.show();
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    }

private:
    ProxyManager proxy_{Platform::Scheduler::standard()};
    BreakpointBridge bridge_;
};

} // namespace

TEST_F(BreakpointViewTest, HeaderAndQueueFollowTheStage) {
    const auto request = paused("p1", BreakpointState::BreakpointStage::request);
    const auto response = paused("p2", BreakpointState::BreakpointStage::response);
    bridge().replaceActiveBreakpoints({request, response});
    BreakpointView view(request, bridge(), nullptr, nullptr, Platform::Scheduler::standard(), testSettings(),
                        {});
    showActive(view);
    EXPECT_EQ(view.countLabel()->text(), "2 active");
    EXPECT_EQ(view.queueList()->count(), 2);
    EXPECT_FALSE(view.abortButton()->isHidden());
    EXPECT_TRUE(view.saveAsMapLocalButton()->isHidden());
    EXPECT_FALSE(view.executeButton()->isHidden());
    const QWidget* firstRow = view.queueList()->itemWidget(view.queueList()->item(0));
    EXPECT_EQ(firstRow->findChild<QLabel*>("queuePrimary")->text(), "/orders");
    EXPECT_EQ(firstRow->findChild<QLabel*>("queueStage")->text(), "Breakpoint \u00B7 request");
    EXPECT_EQ(firstRow->findChild<QLabel*>("queueStatus")->text(), "") << "a paused request has no status yet";

    view.queueList()->setCurrentRow(1);
    EXPECT_EQ(view.controller().selectedBreakpointId(), "p2");
    EXPECT_TRUE(view.abortButton()->isHidden());
    EXPECT_FALSE(view.saveAsMapLocalButton()->isHidden());
    EXPECT_FALSE(view.saveAsMapLocalButton()->isEnabled()) << "no entry to map without the proxy";

    bridge().replaceActiveBreakpoints({});
    EXPECT_EQ(view.countLabel()->text(), "0 active");
    EXPECT_TRUE(view.showsNoSelection());
    EXPECT_TRUE(view.executeButton()->isHidden());
    EXPECT_TRUE(view.abortButton()->isHidden());
}

// The queue pane ends under its last row: one paused request leaves no empty band above the inspector, and
// a long queue stops at 300 at most (less where the inspector needs the room) and scrolls.
TEST_F(BreakpointViewTest, TheQueuePaneIsAsTallAsItsRowsUpTo300) {
    struct Case {
        int paused;
        bool scrolls;
    };
    for (const Case& c : {Case{1, false}, Case{2, false}, Case{12, true}}) {
        QList<BreakpointState> states;
        for (int i = 0; i < c.paused; ++i) {
            states << paused(QStringLiteral("p%1").arg(i), BreakpointState::BreakpointStage::request);
        }
        bridge().replaceActiveBreakpoints(states);
        BreakpointView view(states.first(), bridge(), nullptr, nullptr, Platform::Scheduler::standard(),
                            testSettings(), {});
        showActive(view);
        QListWidget* queue = view.queueList();
        ASSERT_EQ(queue->count(), c.paused);
        const QRect lastRow = queue->visualItemRect(queue->item(c.paused - 1));
        const int belowLastRow =
            view.queuePane()->height() - queue->mapTo(view.queuePane(), lastRow.bottomLeft()).y();
        if (c.scrolls) {
            EXPECT_LE(view.queuePane()->height(), 300);
            EXPECT_GT(queue->verticalScrollBar()->maximum(), 0) << "a long queue scrolls";
        } else {
            EXPECT_LE(belowLastRow, 4) << c.paused << " paused";
            EXPECT_GE(belowLastRow, 0) << c.paused << " paused";
        }
        EXPECT_EQ(view.inspector()->mapTo(&view, QPoint(0, 0)).y(),
                  view.queuePane()->mapTo(&view, QPoint(0, view.queuePane()->height())).y() +
                      qobject_cast<QSplitter*>(view.queuePane()->parentWidget())->handleWidth())
            << "the inspector follows right under the queue";
    }
    bridge().replaceActiveBreakpoints({});
}

TEST_F(BreakpointViewTest, EveryHeaderValueFieldLooksTheSame) {
    auto request = paused("p1", BreakpointState::BreakpointStage::request);
    for (const char* name : {"X-A", "X-B", "X-C", "X-D"}) {
        request.originalRequest->headers.insert(QString::fromLatin1(name), "same");
    }
    bridge().replaceActiveBreakpoints({request});
    BreakpointView view(request, bridge(), nullptr, nullptr, Platform::Scheduler::standard(), testSettings(),
                        {});
    showActive(view);
    view.queueList()->setFocus();
    QList<QLineEdit*> fields;
    for (QLineEdit* field : view.findChildren<QLineEdit*>("headerValueField")) {
        if (field->text() == "same") {
            fields << field;
        }
    }
    ASSERT_EQ(fields.size(), 4);
    // Same value, same width: rows on the tinted stripe draw their fields exactly like the others.
    const QImage first = fields[0]->grab().toImage();

    for (qsizetype i = 1; i < fields.size(); ++i) {
        ASSERT_EQ(fields[i]->size(), fields[0]->size());
        EXPECT_TRUE(fields[i]->grab().toImage() == first) << "field " << i;
    }
}

TEST_F(BreakpointViewTest, ShortcutsLeaveKeysToTextEditors) {
    const auto request = paused("p1", BreakpointState::BreakpointStage::request);
    bridge().replaceActiveBreakpoints({request});
    BreakpointView view(request, bridge(), nullptr, nullptr, Platform::Scheduler::standard(), testSettings(),
                        {});
    auto* field = new QLineEdit(&view);
    field->setText("abc");
    auto* editor = new QPlainTextEdit(&view);
    field->show();
    editor->show();
    showActive(view);

    editor->setFocus();
    ASSERT_TRUE(waitUntil([&] { return editor->hasFocus(); }));
    QTest::keyClicks(editor, "x");
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(editor->toPlainText(), "x\n") << "Return starts a line";
    EXPECT_EQ(editor->textCursor().selectedText(), "x\u2029") << "Ctrl+A selects all";
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->selectedText(), "abc");
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_abort_breakpoint"), 0u);
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_execute_breakpoint"), 0u);

    view.queueList()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return view.queueList()->hasFocus(); }));
    QTest::keyClick(view.queueList(), Qt::Key_A, Qt::ControlModifier);
    const auto aborted = FakeCore::instance().callsTo("ostrevo_abort_breakpoint");
    ASSERT_EQ(aborted.size(), 1u);
    EXPECT_EQ(aborted[0].args.at(0), "p1");
}

TEST_F(BreakpointViewTest, ReturnAndCtrlEExecuteOutsideTextEditors) {
    for (const auto& keys :
         {QKeyCombination(Qt::Key_Return), QKeyCombination(Qt::ControlModifier, Qt::Key_E)}) {
        FakeCore::instance().reset();
        const auto request = paused("p7", BreakpointState::BreakpointStage::request);
        bridge().replaceActiveBreakpoints({request});
        BreakpointView view(request, bridge(), nullptr, nullptr, Platform::Scheduler::standard(),
                            testSettings(), {});
        showActive(view);
        view.queueList()->setFocus();
        ASSERT_TRUE(waitUntil([&] { return view.queueList()->hasFocus(); }));
        QTest::keyClick(view.queueList(), keys.key(), keys.keyboardModifiers());
        const auto executed = FakeCore::instance().callsTo("ostrevo_execute_breakpoint");
        ASSERT_EQ(executed.size(), 1u);
        EXPECT_EQ(executed[0].args.at(0), "p7");
    }
}

// The paused request's URL is shown, not edited: typing into it changes neither what it shows nor what
// Execute sends, and Return there still executes.
TEST_F(BreakpointViewTest, ThePausedRequestsUrlIsReadOnly) {
    const auto request = paused("p9", BreakpointState::BreakpointStage::request);
    bridge().replaceActiveBreakpoints({request});
    BreakpointView view(request, bridge(), nullptr, nullptr, Platform::Scheduler::standard(), testSettings(),
                        {});
    showActive(view);
    RequestURLText* url = view.inspector()->requestPane()->urlView();
    ASSERT_TRUE(url->isVisible());
    EXPECT_FALSE(url->textInteractionFlags() & Qt::TextEditable);
    url->setFocus();
    QTest::keyClicks(url, "/extra");
    EXPECT_EQ(url->url(), "https://api.example.test/orders");
    EXPECT_EQ(url->shownLines().join(QString()), "https://api.example.test/orders");
    QTest::keyClick(url, Qt::Key_Return);
    const auto executed = FakeCore::instance().callsTo("ostrevo_execute_breakpoint");
    ASSERT_EQ(executed.size(), 1u);
    EXPECT_NE(executed[0].args.at(1)->find("orders"), std::string::npos) << *executed[0].args.at(1);
    EXPECT_EQ(executed[0].args.at(1)->find("extra"), std::string::npos) << *executed[0].args.at(1);
}

TEST_F(BreakpointViewTest, APausedResponseBodyIsEditedAsColouredJsonOrAsPlainText) {
    struct Case {
        const char* name;
        QByteArray body;
        HeaderMap headers;
        bool dark;
        bool json;
    };
    const QList<Case> cases = {
        {"json, light", R"({"name":"ada"})", {{"Content-Type", "application/json"}}, false, true},
        {"json, dark", R"({"name":"ada"})", {{"Content-Type", "application/json"}}, true, true},
        {"plain text", "done", {{"Content-Type", "text/plain"}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setDarkAppearanceOverride(c.dark);
        auto pause = paused("r1", BreakpointState::BreakpointStage::response);
        pause.originalResponse->headers = c.headers;
        pause.originalResponse->body = c.body;
        bridge().replaceActiveBreakpoints({pause});
        BreakpointView view(pause, bridge(), nullptr, nullptr, Platform::Scheduler::standard(),
                            testSettings(), {});
        showActive(view);
        ResponsePane* pane = view.inspector()->responsePane();
        pane->selectTab(ResponseDetailTab::body);
        auto* stack = pane->findChild<BodyEditorStack*>();
        ASSERT_NE(stack, nullptr);
        ASSERT_EQ(stack->isJsonEditor(), c.json);
        const auto body = [&] { return QString::fromUtf8(view.controller().draft().response->body); };

        if (!c.json) {
            ASSERT_NE(stack->editor(), nullptr);
            EXPECT_TRUE(stack->editor()->isVisible());
            stack->editor()->moveCursor(QTextCursor::End);
            stack->editor()->setFocus();
            QTest::keyClicks(stack->editor(), "!");
            EXPECT_EQ(view.controller().draft().responseBodyText, "done!");
            EXPECT_EQ(body(), "done!");
            continue;
        }
        JSONSyntaxHighlighter* editor = stack->jsonEditor();
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(editor->isVisible());
        EXPECT_TRUE(editor->isEditableMode());
        EXPECT_EQ(editor->isDarkMode(), c.dark);
        const QString shown = editor->shownText();
        EXPECT_EQ(shown, view.controller().draft().responseBodyText);
        const qsizetype key = shown.indexOf("\"name\"") + 1;
        const qsizetype value = shown.indexOf("\"ada\"") + 1;
        ASSERT_TRUE(waitUntil([&] { return editor->roleAt(key) == JsonColorRole::Key; }));
        EXPECT_EQ(editor->roleAt(value), JsonColorRole::String);

        // Typed into the string: each key goes to the draft and its response, and the caret stays put.
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(int(value + 3));
        editor->setTextCursor(cursor);
        editor->setFocus();
        QTest::keyClicks(editor, "bc");
        EXPECT_EQ(view.controller().draft().responseBodyText, QString(shown).insert(value + 3, "bc"));
        EXPECT_TRUE(body().contains("\"adabc\"")) << body().toStdString();
        EXPECT_EQ(editor->textCursor().position(), int(value + 5));
        ASSERT_TRUE(waitUntil([&] { return editor->roleAt(value + 4) == JsonColorRole::String; }));

        // Leaving the tab closes the editor; the edit stays.
        pane->selectTab(ResponseDetailTab::header);
        QApplication::processEvents();
        EXPECT_TRUE(body().contains("\"adabc\"")) << body().toStdString();
    }
    setDarkAppearanceOverride(std::nullopt);
    bridge().replaceActiveBreakpoints({});
    Platform::UserDefaults::standard().clearAll();
}

// "Save as Map Local…" opens the sheet the editor was handed over the exchange the core holds, and the
// mock saved there answers the paused response; an editor handed none opens nothing.
TEST_F(BreakpointViewTest, SaveAsMapLocalOpensTheSheetTheEditorWasHanded) {
    for (const bool handed : {true, false}) {
        SCOPED_TRACE(handed ? "sheet handed" : "no sheet");
        FakeCore::instance().reset();
        const auto pause = paused("p2", BreakpointState::BreakpointStage::response);
        TrafficEntry live;
        live.id = pause.entryId;
        live.host = "api.example.test";
        live.scheme = "https";
        live.request = *pause.originalRequest;
        live.response = *pause.originalResponse;
        proxy().feed().replaceEntries({live});
        bridge().replaceActiveBreakpoints({pause});
        QStringList opened;
        std::function<void(const HttpResponse&)> save;
        BreakpointViewFactories factories;
        if (handed) {
            factories.mapLocalSheet = [&](const TrafficEntry& entry,
                                          std::function<void(const HttpResponse&)> onSave,
                                          QWidget* parent) -> QDialog* {
                opened << entry.id;
                save = std::move(onSave);
                return new QDialog(parent);
            };
        }
        BreakpointView view(pause, bridge(), &proxy(), nullptr, Platform::Scheduler::standard(),
                            testSettings(), {}, factories);
        showActive(view);
        ASSERT_TRUE(waitUntil([&] { return view.saveAsMapLocalButton()->isEnabled(); }));
        view.saveAsMapLocalButton()->click();
        if (!handed) {
            EXPECT_EQ(view.mapLocalSheet(), nullptr);
            EXPECT_FALSE(view.controller().mapLocalSheetEntry().has_value());
            continue;
        }
        EXPECT_EQ(opened, QStringList{pause.entryId});
        ASSERT_NE(view.mapLocalSheet(), nullptr);
        ASSERT_TRUE(save);
        HttpResponse mock;
        mock.statusCode = 200;
        mock.statusText = "OK";
        mock.version = "HTTP/1.1";
        mock.body = "mocked";
        save(mock);
        const auto executed = FakeCore::instance().callsTo("ostrevo_execute_response_breakpoint");
        ASSERT_EQ(executed.size(), 1u);
        EXPECT_EQ(executed[0].args.at(0), "p2");
        const std::optional<HttpResponse> sent =
            HttpResponse::fromJson(nlohmann::json::parse(*executed[0].args.at(1)));
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->body, "mocked");
    }
    bridge().replaceActiveBreakpoints({});
    proxy().feed().replaceEntries({});
}

TEST_F(BreakpointViewTest, TheEditorShowsWhileTheCoreHoldsTheEntryAndTakesItWhenItLands) {
    // The paused request came without its body; the core's copy has it and the response that followed.
    auto pause = paused("p1", BreakpointState::BreakpointStage::request);
    pause.originalRequest->body.clear();
    const QByteArray json = R"({"b":1,"a":[true]})";
    TrafficEntry full;
    full.id = pause.entryId;
    full.host = "api.example.test";
    full.scheme = "https";
    full.appName = "curl";
    full.request = *pause.originalRequest;
    full.request.headers = {{"Content-Type", "application/json"}};
    full.request.body = json;
    HttpResponse answered;
    answered.statusCode = 502;
    answered.statusText = "Bad Gateway";
    answered.version = "HTTP/1.1";
    full.response = answered;
    // The core holds its answer until released; a main thread waiting on it would sit here for seconds.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    auto heldTheMainThread = std::make_shared<std::atomic<bool>>(false);
    FakeCore::instance().setHandler(
        "ostrevo_get_entry",
        [released, heldTheMainThread, reply = full.toJsonBytes().toStdString()](const FakeCore::Args&) {
            if (released.wait_for(std::chrono::seconds(3)) == std::future_status::timeout) {
                *heldTheMainThread = true;
            }
            return std::optional<std::string>(reply);
        });
    bridge().replaceActiveBreakpoints({pause});
    BreakpointView view(pause, bridge(), &proxy(), nullptr, Platform::Scheduler::standard(), testSettings(),
                        {});
    showActive(view);
    ASSERT_TRUE(waitUntil([] { return FakeCore::instance().callCount("ostrevo_get_entry") > 0; }));
    QTest::qWait(50);

    // Shown at once with what the pause carries.
    EXPECT_FALSE(*heldTheMainThread);
    EXPECT_TRUE(view.isVisible());
    EXPECT_FALSE(view.showsNoSelection());
    const auto status = [&] {
        return view.queueList()
            ->itemWidget(view.queueList()->item(0))
            ->findChild<QLabel*>("queueStatus")
            ->text();
    };
    EXPECT_EQ(status(), "");
    EXPECT_TRUE(view.controller().draft().request.body.isEmpty());

    // Released: the row and the draft take the core's copy.
    release.set_value();
    ASSERT_TRUE(waitUntil([&] { return status() == "502"; }));
    EXPECT_EQ(view.controller().draft().request.body, json);
    EXPECT_EQ(view.controller().draft().requestBodyText, prettyPrintedJSONString(QString::fromUtf8(json)));
    EXPECT_FALSE(*heldTheMainThread);
    bridge().replaceActiveBreakpoints({});
    // The inspector's own reads queued behind the held ones finish before the next test.
    Platform::backgroundPool().waitForDone(10000);
    waitUntil([] { return false; }, 50);
}

namespace {

// The first header row the table shows whole.
QWidget* firstWholeRowOnScreen(QScrollArea* table) {
    for (QWidget* row : table->findChildren<QWidget*>(QStringLiteral("headerRow"))) {
        if (table->viewport()->rect().contains(
                QRect(row->mapTo(table->viewport(), QPoint(0, 0)), row->size()))) {
            return row;
        }
    }
    return nullptr;
}

// The headers of the request or response an execute call handed the core.
std::optional<HeaderMap> headersSent(const std::string& json, bool request) {
    const nlohmann::json sent = nlohmann::json::parse(json);
    if (request) {
        const auto message = HttpRequest::fromJson(sent);
        return message ? std::optional(message->headers) : std::nullopt;
    }
    const auto message = HttpResponse::fromJson(sent);
    return message ? std::optional(message->headers) : std::nullopt;
}

} // namespace

// A paused exchange of 100,000 headers opens in the editor with only the rows on screen made. A value far
// down, scrolled to and typed into, is what Execute hands the core, with every other header as it came; the
// row being typed in stays made while the table scrolls away from it, so the keys typed then still count.
TEST_F(BreakpointViewTest, AHundredThousandHeadersOpenInTheEditorAndAnEditFarDownIsSent) {
    constexpr int count = 100000;
    struct Case {
        const char* name;
        BreakpointState::BreakpointStage stage;
        const char* executeCall;
    };
    const Case cases[] = {
        {"request", BreakpointState::BreakpointStage::request, "ostrevo_execute_breakpoint"},
        {"response", BreakpointState::BreakpointStage::response, "ostrevo_execute_response_breakpoint"},
    };
    HeaderMap headers;
    for (int i = 0; i < count; ++i) {
        headers.insert(QStringLiteral("X-H-%1").arg(i, 6, 10, QLatin1Char('0')),
                       QStringLiteral("v%1").arg(i));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCore::instance().reset();
        auto pause = paused("big", c.stage);
        const bool onRequest = c.stage == BreakpointState::BreakpointStage::request;
        (onRequest ? pause.originalRequest->headers : pause.originalResponse->headers) = headers;
        bridge().replaceActiveBreakpoints({pause});
        BreakpointView view(pause, bridge(), nullptr, nullptr, Platform::Scheduler::standard(),
                            testSettings(), {});
        view.inspector()->requestPane()->selectTab(RequestDetailTab::header);
        view.inspector()->responsePane()->selectTab(ResponseDetailTab::header);
        showActive(view);
        auto* table = qobject_cast<QScrollArea*>(onRequest ? view.inspector()->requestPane()->content()
                                                           : view.inspector()->responsePane()->content());
        ASSERT_TRUE(table);
        const auto rowsMade = [&] { return table->findChildren<QWidget*>(QStringLiteral("headerRow")); };
        EXPECT_FALSE(rowsMade().isEmpty());
        EXPECT_LT(rowsMade().size(), 60) << "rows beyond the screen were made";
        EXPECT_LT(table->findChildren<QWidget*>().size(), 600);

        // Scrolled nine tenths down: the rows there are made, and the old ones went.
        table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum() / 10 * 9);
        QApplication::processEvents();
        EXPECT_LT(rowsMade().size(), 60);
        QWidget* row = firstWholeRowOnScreen(table);
        ASSERT_TRUE(row) << "no whole row on screen";
        const QString name = row->findChild<QLabel*>(QStringLiteral("headerName"))->text();
        const QPointer<QLineEdit> field = row->findChild<QLineEdit*>(QStringLiteral("headerValueField"));
        const int index = name.mid(4).toInt();
        EXPECT_GT(index, count / 2) << name.toStdString();
        EXPECT_EQ(field->text(), QStringLiteral("v%1").arg(index));
        QTest::mouseClick(field, Qt::LeftButton);
        field->end(false);
        QTest::keyClicks(field, "-edited");

        table->verticalScrollBar()->setValue(0);
        QApplication::processEvents();
        ASSERT_TRUE(field && field->hasFocus()) << "the row typed in went with the scroll";
        QTest::keyClicks(QApplication::focusWidget(), "!");
        EXPECT_LT(rowsMade().size(), 60);

        view.executeButton()->click();
        const auto executed = FakeCore::instance().callsTo(c.executeCall);
        ASSERT_EQ(executed.size(), 1u);
        EXPECT_EQ(executed[0].args.at(0), "big");
        std::optional<HeaderMap> sent = headersSent(*executed[0].args.at(1), onRequest);
        ASSERT_TRUE(sent);
        // A paused response goes out with the length of its body.
        sent->remove(QStringLiteral("content-length"));
        HeaderMap expected = headers;
        expected.insert(name, QStringLiteral("v%1-edited!").arg(index));
        EXPECT_EQ(sent->size(), expected.size());
        EXPECT_EQ(sent->value(name), expected.value(name));
        EXPECT_TRUE(*sent == expected) << "another header changed";
    }
    bridge().replaceActiveBreakpoints({});
}
