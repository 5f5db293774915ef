// The plain text editor's quote straightening, the Request Composer's request, send and answer, and the
// confirmation of imported scripts.
#include "Platform/Scheduler.h"
#include "ApiClient/Execution/RequestComposerView.h"
#include "ApiClient/Execution/ScriptConfirmationDialog.h"
#include "Widgets/PlainTextEditor.h"

#include "ApiClientTestSupport.h"
#include "FakeCore.h"
#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

TEST(PlainTextEditorTest, PastedTypographicQuotesAreStraightenedAndTheCaretStays) {
    PlainTextEditor editor;
    QStringList edits;
    QObject::connect(&editor, &PlainTextEditor::textEdited, [&](const QString& t) { edits.append(t); });
    editor.setText("ab");
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(1);
    editor.setTextCursor(cursor);
    QApplication::clipboard()->setText(
        QString::fromUtf8("{\u201Ck\u201D: \u2018v\u2019, \u00ABg\u00BB \u201Elow\u2014}"));
    editor.paste();
    const QString expected = QString::fromUtf8("a{\"k\": 'v', \u00ABg\u00BB \u201Elow\u2014}b");
    EXPECT_EQ(editor.toPlainText(), expected);
    EXPECT_EQ(edits.last(), expected);
    EXPECT_EQ(editor.textCursor().position(), expected.size() - 1) << "caret stays after the pasted text";

    // The same text again changes nothing, so caret and undo stay; another text replaces it.
    cursor.setPosition(3);
    editor.setTextCursor(cursor);
    editor.setText(expected);
    EXPECT_EQ(editor.textCursor().position(), 3);
    editor.setText("other");
    EXPECT_EQ(editor.toPlainText(), "other");

    editor.setTextColor(Qt::red);
    EXPECT_EQ(editor.palette().color(QPalette::Text), QColor(Qt::red));
}

class ComposerTest : public ::testing::Test {
protected:
    void SetUp() override { FakeCore::instance().reset(); }

    static RequestComposerView::HeaderRow row(const QString& key, const QString& value, bool enabled = true) {
        return {QUuid::createUuid(), key, value, enabled};
    }
};

TEST_F(ComposerTest, BuildRequestFromTheState) {
    struct Case {
        QString name;
        QString method;
        QString url;
        QList<RequestComposerView::QueryParamRow> query;
        QList<RequestComposerView::HeaderRow> headers;
        RequestBodyType bodyType;
        QString body;
        QString sentUrl;
        QString path;
        HeaderMap sentHeaders;
        QByteArray sentBody;
    } cases[] = {
        {"rows replace the query",
         "GET",
         "http://h/p?a=1",
         {row("b", "2"), row("off", "x", false), row("", "e")},
         {},
         RequestBodyType::json,
         "",
         "http://h/p?b=2",
         "/p",
         {},
         {}},
        {"no usable rows keep the text",
         "GET",
         "http://h/p?a=1",
         {row("", "e")},
         {},
         RequestBodyType::json,
         "",
         "http://h/p?a=1",
         "/p",
         {},
         {}},
        {"empty value keeps the equals sign",
         "GET",
         "http://h/",
         {row("k", ""), row("s p", "a&b")},
         {},
         RequestBodyType::json,
         "",
         "http://h/?k=&s%20p=a%26b",
         "/",
         {},
         {}},
        {"later header wins, case makes two",
         "GET",
         "http://h",
         {},
         {row("X-A", "1"), row("X-A", "2"), row("x-a", "3"), row("Off", "o", false), row("", "e")},
         RequestBodyType::json,
         "",
         "http://h",
         "",
         {{"X-A", "2"}, {"x-a", "3"}},
         {}},
        {"json overrides a typed content type",
         "POST",
         "http://h/a%20b",
         {},
         {row("Content-Type", "text/x")},
         RequestBodyType::json,
         "{}",
         "http://h/a%20b",
         "/a b",
         {{"Content-Type", "application/json"}},
         "{}"},
        {"raw keeps a typed content type",
         "PUT",
         "http://h/",
         {},
         {row("Content-Type", "text/x")},
         RequestBodyType::raw,
         "r",
         "http://h/",
         "/",
         {{"Content-Type", "text/x"}},
         "r"},
        {"raw adds text/plain",
         "PATCH",
         "http://h/",
         {},
         {},
         RequestBodyType::raw,
         "r",
         "http://h/",
         "/",
         {{"Content-Type", "text/plain"}},
         "r"},
        {"form data is sent as typed",
         "POST",
         "http://h/",
         {},
         {},
         RequestBodyType::formData,
         "a=1",
         "http://h/",
         "/",
         {{"Content-Type", "multipart/form-data"}},
         "a=1"},
        {"lower-case post still sends its body",
         "post",
         "http://h/",
         {},
         {},
         RequestBodyType::urlEncoded,
         "a=1",
         "http://h/",
         "/",
         {{"Content-Type", "application/x-www-form-urlencoded"}},
         "a=1"},
        {"GET never sends a body",
         "GET",
         "http://h/",
         {},
         {},
         RequestBodyType::json,
         "{}",
         "http://h/",
         "/",
         {},
         {}},
        {"DELETE never sends a body",
         "DELETE",
         "http://h/",
         {},
         {},
         RequestBodyType::json,
         "{}",
         "http://h/",
         "/",
         {},
         {}},
        {"empty POST body adds nothing",
         "POST",
         "http://h/",
         {},
         {},
         RequestBodyType::json,
         "",
         "http://h/",
         "/",
         {},
         {}},
        {"unparsable URL gives path /",
         "GET",
         "http://[bad/",
         {},
         {},
         RequestBodyType::json,
         "",
         "http://[bad/",
         "/",
         {},
         {}},
    };
    RequestExecutor executor(Platform::Scheduler::standard());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        RequestComposerView view(HttpRequest{}, QString(), executor);
        RequestComposerView::State state;
        state.selectedMethod = c.method;
        state.url = c.url;
        state.queryParams = c.query;
        state.headers = c.headers;
        state.bodyType = c.bodyType;
        state.bodyText = c.body;
        view.setState(state);
        const HttpRequest built = view.buildRequest();
        EXPECT_EQ(built.method, c.method);
        EXPECT_EQ(built.url, c.sentUrl);
        EXPECT_EQ(built.path, c.path);
        EXPECT_EQ(built.version, "HTTP/1.1");
        EXPECT_EQ(built.headers, c.sentHeaders);
        EXPECT_EQ(built.body, c.sentBody);
    }
}

TEST_F(ComposerTest, SendsThroughTheExecutorAndShowsTheAnswer) {
    FakeCore::instance().queueReply("ostrevo_execute_request",
                                    std::string("{\"error\":\"Timeout after 30 s\"}"));
    FakeCore::instance().queueReply(
        "ostrevo_execute_request",
        json{{"status_code", 200},
             {"status_text", "OK"},
             {"version", "HTTP/1.1"},
             {"headers", {{"X-Id", "1"}, {"Content-Type", "application/json"}, {"date", "d"}}},
             {"body", json::array({'{', '}'})},
             {"timestamp", 1}}
            .dump());
    RequestExecutor executor(Platform::Scheduler::standard());
    HttpRequest original;
    original.method = "POST";
    original.headers = {{"Content-Type", "text/plain"}};
    original.body = QString::fromUtf8("{\u201Ca\u201D:1}").toUtf8();
    RequestComposerView view(original, "http://127.0.0.1:9/x", executor);
    view.replaceSmartQuotes(QString::fromUtf8("{\u201Ca\u201D:\u2018b\u2019}"));
    EXPECT_EQ(view.state().bodyText, "{\"a\":'b'}");

    view.sendRequest();
    EXPECT_TRUE(view.state().isExecuting);
    ASSERT_TRUE(waitUntil([&] { return !view.state().isExecuting; }, 10000));
    ASSERT_TRUE(view.state().error.has_value());
    EXPECT_EQ(view.state().error->errorDescription(), "Request timeout");

    view.sendRequest();
    ASSERT_TRUE(waitUntil([&] { return !view.state().isExecuting; }, 10000));
    EXPECT_FALSE(view.state().error.has_value());
    ASSERT_TRUE(view.state().response.has_value());
    EXPECT_EQ(view.state().selectedResponseTab, 2);
    ASSERT_EQ(view.state().requestHistory.size(), 2);
    EXPECT_EQ(view.state().requestHistory[0].error, "Request timeout");
    EXPECT_TRUE(view.state().requestHistory[1].response.has_value());

    const auto calls = FakeCore::instance().callsTo("ostrevo_execute_request");
    ASSERT_EQ(calls.size(), 2u);
    const json sent = json::parse(*calls[1].args[0]);
    EXPECT_EQ(sent["headers"]["Content-Type"], "application/json");
    EXPECT_EQ(sent["url"], "http://127.0.0.1:9/x");
    EXPECT_EQ(calls[1].args[1], "30");

    // The badge and colours.
    HttpResponse notFound{404, "Not Found", "HTTP/1.1", {}, {}, 0};
    EXPECT_EQ(RequestComposerView::badgeText(notFound, 0.0504), "404 Not Found 50 ms");
    EXPECT_EQ(RequestComposerView::badgeText(HttpResponse{200, "OK", "", {}, {}, 0}, 0.1534),
              "200 OK 153 ms");
    EXPECT_EQ(RequestComposerView::methodColor("delete"), RequestComposerView::methodColor("DELETE"));
    EXPECT_EQ(RequestComposerView::methodColor("HEAD"), RequestComposerView::methodColor("OPTIONS"));
    EXPECT_NE(RequestComposerView::statusColor(299), RequestComposerView::statusColor(300));
    EXPECT_EQ(RequestComposerView::statusColor(199), RequestComposerView::statusColor(600));

    bool badgeShown = false;
    for (QLabel* label : view.findChildren<QLabel*>())
        badgeShown = badgeShown || (label->isVisibleTo(&view) && label->text().contains("200 OK "));
    EXPECT_TRUE(badgeShown);
}

TEST_F(ComposerTest, AnAnswerAfterTheSheetClosedIsDropped) {
    RequestExecutor executor(Platform::Scheduler::standard());
    auto view = std::make_unique<RequestComposerView>(HttpRequest{}, "http://127.0.0.1:9/", executor);
    view->sendRequest();
    view.reset();
    ASSERT_TRUE(
        waitUntil([] { return FakeCore::instance().callCount("ostrevo_execute_request") == 1; }, 5000));
    waitUntil([] { return false; }, 200);
    SUCCEED();
}

TEST_F(ComposerTest, HeaderRowsAddAndRemove) {
    RequestExecutor executor(Platform::Scheduler::standard());
    RequestComposerView view(HttpRequest{}, "http://h/", executor);
    RequestComposerView::State state;
    state.url = "http://h/";
    state.headers = {row("A", "1"), row("B", "2"), row("C", "3")};
    view.setState(state);
    view.removeHeaderRow(1);
    ASSERT_EQ(view.state().headers.size(), 2);
    EXPECT_EQ(view.state().headers[0].key, "A");
    EXPECT_EQ(view.state().headers[1].key, "C");
    view.addHeaderRow();
    EXPECT_EQ(view.state().headers.last().key, "");
    EXPECT_TRUE(view.state().headers.last().isEnabled);
}

} // namespace

namespace {

TEST(ScriptConfirmationDialogTest, EachButtonGivesItsChoice) {
    struct Case {
        QString button;
        ScriptConfirmation::Choice choice;
    } cases[] = {{"Run", ScriptConfirmation::Choice::run},
                 {"Send without scripts", ScriptConfirmation::Choice::sendWithoutScripts},
                 {"Cancel", ScriptConfirmation::Choice::cancel}};
    for (const Case& c : cases) {
        QString shownDetails;
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(w)) {
                    shownDetails = box->detailedText();
                    for (QAbstractButton* b : box->buttons())
                        if (b->text() == c.button)
                            b->click();
                }
            }
        });
        ScriptConfirmationDialog dialog;
        EXPECT_EQ(dialog.confirm({"pm.environment.set('a', 1)"}), c.choice) << c.button.toStdString();
        EXPECT_TRUE(shownDetails.contains("pm.environment.set('a', 1)"));
    }
}

} // namespace
