#include "InspectorTestSupport.h"

#include "Inspector/Views/BodyEditorStack.h"
#include "Inspector/Views/DetailViewModeButton.h"
#include "Inspector/Views/DividerHandle.h"
#include "Inspector/Views/EditableHeaderField.h"
#include "Inspector/Views/EditableRequestHeadersTableView.h"
#include "Inspector/Views/EditableResponseHeadersTableView.h"
#include "Inspector/Views/RequestCurlTabView.h"
#include "Inspector/Views/RequestPane.h"
#include "Inspector/Views/RequestRawPreviewView.h"
#include "Inspector/Views/RequestURLText.h"
#include "Inspector/Views/ResponsePane.h"
#include "Inspector/Views/ResponseRawPreviewView.h"
#include "Inspector/Views/TrafficDetailViewInline.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Traffic/CurlCommand.h"
#include "WebSocket/Views/WebSocketFrameView.h"
#include "WebSocket/WebSocketSessionManager.h"
#include "Widgets/HeadersKeyValueTableView.h"
#include "Widgets/PlainTextEditor.h"
#include "Widgets/WrappingText.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Owns the values behind the editing bindings, as the paused-exchange editor does.
struct BindingOwner {
    HttpRequest request;
    std::optional<HttpResponse> response;
    QString requestBodyText;
    QString responseBodyText;
    QString responseStatusCodeText;
    QString responseRawText;

    template <class T> Binding<T> bind(T& value) {
        Binding<T> binding;
        binding.get = [&value] { return value; };
        auto notifier = binding.notifier;
        binding.set = [&value, notifier](const T& next) {
            value = next;
            emit notifier->changed();
        };
        return binding;
    }

    TrafficDetailBreakpointEditing editing(TrafficDetailBreakpointEditing::Stage stage) {
        TrafficDetailBreakpointEditing e;
        e.stage = stage;
        e.request = bind(request);
        e.response = bind(response);
        e.requestBodyText = bind(requestBodyText);
        e.responseBodyText = bind(responseBodyText);
        e.responseStatusCodeText = bind(responseStatusCodeText);
        e.responseRawText = bind(responseRawText);
        return e;
    }
};

struct ViewFixture : ::testing::Test {
    void SetUp() override { Platform::UserDefaults::standard().clearAll(); }

    std::unique_ptr<TrafficDetailViewInline> makeInspector(std::shared_ptr<InspectorCoreReader> reader = nullptr) {
        TrafficDetailViewInline::Inputs inputs;
        inputs.reader = std::move(reader);
        inputs.scheduler = &scheduler;
        inputs.webSockets = &webSockets;
        auto view = std::make_unique<TrafficDetailViewInline>(inputs);
        view->resize(1000, 600);
        return view;
    }

    ManualScheduler scheduler;
    WebSocketSessionManager webSockets{Platform::Scheduler::standard()};
    std::shared_ptr<ScriptedCoreReader> sharedReader = std::make_shared<ScriptedCoreReader>();
    ScriptedCoreReader& reader = *sharedReader;
};

QString requestTabShown(TrafficDetailViewInline& view) {
    return rawValue(view.requestPane()->selectedTab());
}

TEST_F(ViewFixture, StoredTabsOpenWithFallbacksAndEveryPressIsWritten) {
    for (const QString stored : {QStringLiteral("cURL"), QStringLiteral("body"), QString()}) {
        Platform::UserDefaults::standard().setValue("lastSelectedRequestDetailTab",
                                                    stored == "cURL" ? "body" : stored);
        Platform::UserDefaults::standard().setValue("lastSelectedResponseDetailTab", stored);
        auto view = makeInspector();
        EXPECT_EQ(requestTabShown(*view), QStringLiteral("Header")) << stored.toStdString();
        EXPECT_EQ(view->responsePane()->selectedTab(), ResponseDetailTab::body);
        EXPECT_TRUE(view->responsePane()->tabButton(ResponseDetailTab::body)->isSelected());
    }

    auto first = makeInspector();
    first->requestPane()->tabButton(RequestDetailTab::raw)->click();
    EXPECT_EQ(Platform::UserDefaults::standard().string("lastSelectedRequestDetailTab"),
              QStringLiteral("Raw"));
    Platform::UserDefaults::standard().setValue("lastSelectedRequestDetailTab", "Header");
    first->requestPane()->tabButton(RequestDetailTab::raw)->click(); // a re-press writes again
    EXPECT_EQ(Platform::UserDefaults::standard().string("lastSelectedRequestDetailTab"),
              QStringLiteral("Raw"));
    first->responsePane()->tabButton(ResponseDetailTab::header)->click();

    auto second = makeInspector();
    EXPECT_EQ(requestTabShown(*second), QStringLiteral("Raw"));
    EXPECT_EQ(second->responsePane()->selectedTab(), ResponseDetailTab::header);
    second->requestPane()->tabButton(RequestDetailTab::curl)->click();
    EXPECT_EQ(requestTabShown(*first), QStringLiteral("Raw")) << "an open inspector follows another";
}

TEST_F(ViewFixture, PendingThenResponseAndRequestHeadersWithHostFirst) {
    auto view = makeInspector(sharedReader);
    TrafficEntry entry = pendingEntry(QStringLiteral("p"));
    entry.request.headers = {{"X-Trace", "t"}, {"accept", "a"}};
    view->setEntry(entry);
    auto* pending = view->responsePane()->content()->findChild<QLabel*>(QStringLiteral("pendingLabel"));
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->text(), QStringLiteral("Response pending\u2026"));

    QStringList names;
    for (QLabel* label :
         view->requestPane()->content()->findChildren<QLabel*>(QStringLiteral("headerName"))) {
        names << label->text();
    }
    EXPECT_EQ(names, QStringList({"Host", "accept", "X-Trace"}));

    TrafficEntry answered = answeredEntry(QStringLiteral("p"));
    answered.request.headers = entry.request.headers;
    reader.entries[QStringLiteral("p")] = answered;
    scheduler.drain();
    EXPECT_FALSE(view->responsePane()->content()->findChild<QLabel*>(QStringLiteral("pendingLabel")));
}

TEST_F(ViewFixture, CurlTabUsesTheCoreCopyAndRefreshesOnlyOnAnIdChange) {
    TrafficEntry own = answeredEntry(QStringLiteral("a"));
    TrafficEntry full = own;
    full.request.body = "full body";
    reader.entries[QStringLiteral("a")] = full;
    RequestCurlTabView view(QStringLiteral("a"), own.request, QStringLiteral("view-host"),
                            QStringLiteral("http"), sharedReader, scheduler);
    view.show();
    scheduler.runAllJobs();
    EXPECT_EQ(view.command(), curlCommand(full.request, QStringLiteral("view-host"), QStringLiteral("http")));

    HttpRequest changed = own.request;
    changed.method = QStringLiteral("PUT");
    view.setExchange(QStringLiteral("a"), changed, QStringLiteral("view-host"), QStringLiteral("http"));
    scheduler.runAllJobs();
    EXPECT_EQ(view.command(), curlCommand(full.request, QStringLiteral("view-host"), QStringLiteral("http")));

    view.setExchange(QStringLiteral("unknown"), changed, QStringLiteral("h2"), QStringLiteral("https"));
    scheduler.runAllJobs();
    EXPECT_EQ(view.command(), curlCommand(changed, QStringLiteral("h2"), QStringLiteral("https")));
}

TEST_F(ViewFixture, ResponseEditorsOnlyWhileTheBindingHoldsAResponse) {
    BindingOwner owner;
    Platform::UserDefaults::standard().setValue("lastSelectedResponseDetailTab", "Header");
    auto view = makeInspector();
    view->setBreakpointEditing(owner.editing(TrafficDetailBreakpointEditing::Stage::response));
    view->setEntry(pendingEntry(QStringLiteral("a")));
    EXPECT_FALSE(view->responsePane()->showsEditContent());
    EXPECT_TRUE(view->responsePane()->content()->findChild<QLabel*>(QStringLiteral("pendingLabel")));

    owner.response = HttpResponse{200, "OK", "HTTP/1.1", {}, {}, 0};
    view->setEntry(pendingEntry(QStringLiteral("a")));
    view->setBreakpointEditing(owner.editing(TrafficDetailBreakpointEditing::Stage::response));
    EXPECT_TRUE(view->responsePane()->showsEditContent());
    EXPECT_TRUE(qobject_cast<EditableResponseHeadersTableView*>(view->responsePane()->content()));
    EXPECT_FALSE(view->requestPane()->apiClientButton()->isVisibleTo(view.get()));

    // A paused request leaves the response side in view mode.
    view->setBreakpointEditing(owner.editing(TrafficDetailBreakpointEditing::Stage::request));
    EXPECT_FALSE(view->responsePane()->showsEditContent());
}

TEST_F(ViewFixture, CodeFieldKeepsNumeralsAndWritesParsedCodes) {
    BindingOwner owner;
    owner.response = HttpResponse{200, "OK", "HTTP/1.1", {{"A", "1"}}, {}, 0};
    TrafficDetailBreakpointEditing editing = owner.editing(TrafficDetailBreakpointEditing::Stage::response);
    EditableResponseHeadersTableView table(*pausedResponseBinding(editing), editing.responseStatusCodeText,
                                           12);

    table.writeStatusCodeField(QStringLiteral("2a0x4"));
    EXPECT_EQ(owner.responseStatusCodeText, QStringLiteral("204"));
    EXPECT_EQ(table.codeField()->text(), QStringLiteral("204"));
    EXPECT_EQ(owner.response->statusCode, 204);
    EXPECT_EQ(owner.response->statusText, QStringLiteral("No Content"));

    table.writeStatusCodeField(QStringLiteral("70000"));
    EXPECT_EQ(table.codeField()->text(), QStringLiteral("70000"));
    EXPECT_EQ(owner.response->statusCode, 204);
    EXPECT_EQ(table.reasonLabel()->text(), QStringLiteral("No Content"));

    table.writeStatusCodeField(QStringLiteral("418"));
    EXPECT_EQ(owner.response->statusCode, 418);
    EXPECT_EQ(owner.response->statusText, QStringLiteral("Status"));

    table.writeStatusCodeField(QString());
    EXPECT_EQ(owner.response->statusCode, 418);
    EXPECT_EQ(table.codeField()->text(), QStringLiteral("418"));
    EXPECT_EQ(owner.responseStatusCodeText, QString());
}

TEST_F(ViewFixture, HeaderValuesWithLineBreaksAreNeverWritten) {
    BindingOwner owner;
    owner.request.method = QStringLiteral("GET");
    owner.request.headers = {{"X-Id", "1"}, {"x-id", "2"}};
    TrafficDetailBreakpointEditing editing = owner.editing(TrafficDetailBreakpointEditing::Stage::request);
    EditableRequestHeadersTableView table(editing.request, QStringLiteral("h"));
    EXPECT_EQ(EditableRequestHeadersTableView::displayRows(owner.request, "h").size(), 2); // Host + one X-Id

    EditableHeaderField* field = table.field(QStringLiteral("X-Id"));
    ASSERT_TRUE(field);
    field->setFocus();
    QTest::keyClicks(field, "ok");
    EXPECT_EQ(owner.request.headers.value("X-Id"), QStringLiteral("1ok"));
    emit field->textEdited(QStringLiteral("v\r\nX-Injected: 1"));
    EXPECT_FALSE(field->isValueValid());
    EXPECT_EQ(field->toolTip(), EditableHeaderField::invalidHint());
    EXPECT_EQ(owner.request.headers.value("X-Id"), QStringLiteral("1ok"));
    EXPECT_FALSE(owner.request.headers.contains("X-Injected"));

    // The synthetic Host row writes a header named exactly Host.
    table.field(QStringLiteral("Host"))->setText(QStringLiteral("new-host"));
    emit table.field(QStringLiteral("Host"))->textEdited(QStringLiteral("new-host"));
    EXPECT_EQ(owner.request.headers.value("Host"), QStringLiteral("new-host"));

    table.addHeader();
    table.addHeader();
    EXPECT_TRUE(owner.request.headers.contains("X-Custom-Header"));
    EXPECT_TRUE(owner.request.headers.contains("X-Custom-Header-2"));
}

TEST_F(ViewFixture, EditedTextIsWrittenBackExactly) {
    const QString raw = QStringLiteral("HTTP/1.1 200 OK\r\nX-Note: a\u00a0b\r\n\r\nhello world");
    PlainTextEditor editor;
    editor.setText(raw);
    QString written;
    QObject::connect(&editor, &PlainTextEditor::textEdited, [&](const QString& text) { written = text; });
    // Replace "world" by "there".
    QTextCursor cursor = editor.textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, 5);
    editor.setTextCursor(cursor);
    QTest::keyClicks(&editor, "there");
    EXPECT_EQ(written, QStringLiteral("HTTP/1.1 200 OK\r\nX-Note: a\u00a0b\r\n\r\nhello there"));

    // Typographic quotes typed are straightened.
    for (const QString key : {QStringLiteral("\u201c"), QStringLiteral("q"), QStringLiteral("\u201d")}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, key);
        QApplication::sendEvent(&editor, &press);
    }
    EXPECT_TRUE(written.endsWith(QStringLiteral("there\"q\"")));
}

TEST_F(ViewFixture, BodyEditorShowsEmptyPlaceholderAndPicksJson) {
    BindingOwner owner;
    TrafficDetailBreakpointEditing editing = owner.editing(TrafficDetailBreakpointEditing::Stage::request);
    BodyEditorStack empty(editing.requestBodyText, {});
    EXPECT_TRUE(empty.showsEmptyPlaceholder());
    QTest::keyClicks(empty.editor(), "x");
    EXPECT_EQ(owner.requestBodyText, QStringLiteral("x"));
    EXPECT_FALSE(empty.showsEmptyPlaceholder());

    owner.requestBodyText = QStringLiteral("  [1]");
    BodyEditorStack json(editing.requestBodyText, {});
    EXPECT_TRUE(json.isJsonEditor());
    owner.requestBodyText = QStringLiteral("words");
    BodyEditorStack plain(editing.requestBodyText, {{"CONTENT-TYPE", "application/json"}});
    EXPECT_FALSE(plain.isJsonEditor());
}

// A body the core kept only the first bytes of says how much of how much above it, on either side; a whole
// one says nothing.
TEST_F(ViewFixture, BodyCutAtTheCaptureLimitSaysHowMuchOfHowMuch) {
    const auto noticeIn = [](DetailPane* pane) -> QString {
        auto* label = pane->content()->findChild<QLabel*>(QStringLiteral("cutBodyNotice"));
        return label ? label->text() : QStringLiteral("<none>");
    };
    TrafficEntry cut = answeredEntry(QStringLiteral("c"), QByteArray(2048, 'x'));
    cut.response->cutBodySize = 1073741824ULL;
    cut.request.body = QByteArray(1536, 'y');
    cut.request.cutBodySize = 3u * 1024 * 1024;
    TrafficEntry whole = answeredEntry(QStringLiteral("w"), QByteArray(2048, 'x'));
    whole.request.body = "a=1";

    auto view = makeInspector();
    view->requestPane()->tabButton(RequestDetailTab::body)->click();
    view->setEntry(cut);
    scheduler.drain();
    EXPECT_EQ(noticeIn(view->responsePane()), QStringLiteral("Only the first 2.0 KB of 1.0 GB was captured"));
    EXPECT_EQ(noticeIn(view->requestPane()), QStringLiteral("Only the first 1.5 KB of 3.0 MB was captured"));
    view->setEntry(whole);
    scheduler.drain();
    EXPECT_EQ(noticeIn(view->responsePane()), QStringLiteral("<none>"));
    EXPECT_EQ(noticeIn(view->requestPane()), QStringLiteral("<none>"));
}

TEST_F(ViewFixture, LargeResponseRawWaitsForDecodingWithItsHead) {
    HttpResponse response{200, "OK", "HTTP/1.1", {{"B", "2"}, {"a", "1"}}, QByteArray(2 * 1024 * 1024, 'x'),
                          0};
    ResponseRawPreviewView waiting(response, std::nullopt, "GET", "h", "http", nullptr);
    EXPECT_EQ(waiting.shownText(), QStringLiteral("HTTP/1.1 200 OK\na: 1\nB: 2\n"));
    ResponseRawPreviewView decoded(response, ShownBody{QStringLiteral("body"), false, false}, "GET", "h",
                                   "http", nullptr);
    EXPECT_EQ(decoded.shownText(), QStringLiteral("HTTP/1.1 200 OK\na: 1\nB: 2\n\nbody"));
    ResponseRawPreviewView tunnel(response, std::nullopt, "CONNECT", "h:443", "http", nullptr);
    EXPECT_TRUE(tunnel.showsPrompt());
}

TEST_F(ViewFixture, WebSocketEntryHandsTheAreaOverAndStartsNothing) {
    auto view = makeInspector(sharedReader);
    TrafficEntry entry = pendingEntry(QStringLiteral("ws"));
    entry.isWebSocket = true;
    view->setEntry(entry);
    EXPECT_TRUE(view->showsWebSocketView());
    EXPECT_TRUE(scheduler.timers.empty());
    EXPECT_TRUE(scheduler.jobs.empty());
}

TEST_F(ViewFixture, WithoutFramesToFollowAWebSocketEntryShowsItsRequestAndResponse) {
    TrafficDetailViewInline::Inputs inputs;
    inputs.reader = sharedReader;
    inputs.scheduler = &scheduler;
    TrafficDetailViewInline view(inputs);
    TrafficEntry entry = pendingEntry(QStringLiteral("ws"));
    entry.isWebSocket = true;
    view.setEntry(entry);
    EXPECT_FALSE(view.showsWebSocketView());
    EXPECT_EQ(view.findChild<WebSocketFrameView*>(), nullptr);
    EXPECT_TRUE(view.requestPane()->isVisibleTo(&view));
}

TEST_F(ViewFixture, DividerDragIsClampedAndPanesKeepTheirMinimum) {
    auto view = makeInspector();
    view->setEntry(answeredEntry(QStringLiteral("a")));
    view->show();
    DividerHandle* handle = view->dividerHandle();
    const QPoint start = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(start) + QPointF(-5000, 0),
                     handle->mapToGlobal(QPointF(start) + QPointF(-5000, 0)), Qt::NoButton, Qt::LeftButton,
                     {});
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(view->dividerPosition(), 0.2);
    EXPECT_GE(view->requestPane()->width(), 300);

    // Too narrow for both side by side: the request stands above the response, neither cut off.
    view->resize(400, 400);
    QApplication::processEvents();
    const QRect inspector = view->rect();
    for (QWidget* pane : {static_cast<QWidget*>(view->requestPane()), static_cast<QWidget*>(view->responsePane())}) {
        const QRect shown(pane->mapTo(view.get(), QPoint(0, 0)), pane->size());
        EXPECT_TRUE(inspector.contains(shown)) << pane->objectName().toStdString();
        EXPECT_EQ(pane->width(), 400);
    }
    EXPECT_LE(view->requestPane()->mapTo(view.get(), QPoint(0, view->requestPane()->height())).y(),
              view->responsePane()->mapTo(view.get(), QPoint(0, 0)).y());
    EXPECT_FALSE(view->dividerHandle()->isVisible());
    view->resize(1000, 400);
    QApplication::processEvents();
    EXPECT_TRUE(view->dividerHandle()->isVisible()) << "side by side again once there is room";
}

// The URL has the header row first: where the pane cannot give it room beside the whole "Open in API Client"
// button, the button keeps only its symbol and tooltip, and the URL keeps a readable width.
TEST_F(ViewFixture, TheURLKeepsItsRoomAndTheApiClientButtonGivesWay) {
    auto view = makeInspector();
    view->setEntry(answeredEntry(QStringLiteral("a")));
    view->show();
    RequestPane* pane = view->requestPane();
    QPushButton* button = pane->apiClientButton();
    struct Case {
        int width;
        bool wholeTitle;
    };
    for (const Case c : {Case{1600, true}, Case{700, false}, Case{1600, true}}) {
        view->resize(c.width, 600);
        QApplication::processEvents();
        EXPECT_EQ(button->text(), c.wholeTitle ? RequestPane::apiClientTitle() : QString()) << c.width;
        EXPECT_GE(pane->urlView()->width(), RequestPane::minimumURLWidth) << c.width;
        EXPECT_FALSE(button->icon().isNull()) << c.width;
        EXPECT_EQ(button->toolTip(), "Open this request in API Client to edit and send");
        EXPECT_LE(button->mapTo(pane, QPoint(button->width(), 0)).x(), pane->width()) << c.width;
    }
}

TEST_F(ViewFixture, BodyFormatChipShowsItsTitleAndChevronWholeAndGivesWayToTheTabs) {
    Platform::UserDefaults::standard().setValue("lastSelectedRequestDetailTab", "Body");
    auto view = makeInspector();
    view->setEntry(answeredEntry(QStringLiteral("a")));
    view->show();
    auto* chip = view->requestPane()->findChild<QToolButton*>(QStringLiteral("bodyFormatMenu"));
    ASSERT_TRUE(chip);
    for (const int width : {1000, 760}) {
        view->resize(width, 600);
        QApplication::processEvents();
        for (RequestDetailTab tab : allRequestTabs()) {
            DetailViewModeButton* button = view->requestPane()->tabButton(tab);
            EXPECT_GE(button->width(), button->sizeHint().width()) << rawValue(tab).toStdString() << " at " << width;
            EXPECT_GE(button->x(), 0);
        }
        if (width == 760) {
            EXPECT_FALSE(chip->isVisible()) << "too narrow for the tabs and the menu: the menu gives way";
            continue;
        }
        ASSERT_TRUE(chip->isVisible());
        auto* title = chip->findChild<QLabel*>(QStringLiteral("bodyFormatTitle"));
        auto* chevron = chip->findChild<QLabel*>(QStringLiteral("bodyFormatChevron"));
        ASSERT_TRUE(title && chevron);
        EXPECT_EQ(title->text(), QStringLiteral("FORM"));
        EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(title->text()));
        EXPECT_GE(chevron->x(), title->geometry().right()) << "the chevron sits after the title, not on it";
        EXPECT_TRUE(chip->rect().contains(title->geometry()));
        EXPECT_TRUE(chip->rect().contains(chevron->geometry()));
        EXPECT_LE(chip->mapTo(view.get(), QPoint(chip->width(), 0)).x(),
                  view->requestPane()->mapTo(view.get(), QPoint(view->requestPane()->width(), 0)).x());
        ASSERT_TRUE(chip->menu());
        QStringList items;
        for (QAction* action : chip->menu()->actions()) {
            items << action->text();
        }
        EXPECT_EQ(items, QStringList({"FORM", "JSON"}));
    }
}

// At the panes' narrowest the tab buttons give up padding, never letters: every title shows whole inside its bar.
TEST_F(ViewFixture, TabTitlesStayWholeInTheNarrowestPanes) {
    Platform::UserDefaults::standard().setValue("lastSelectedRequestDetailTab", "Header");
    auto view = makeInspector();
    view->setEntry(answeredEntry(QStringLiteral("a")));
    view->resize(600, 500);
    view->show();
    QApplication::processEvents();
    // As a window too narrow for both panes squeezes them.
    view->requestPane()->resize(270, view->requestPane()->height());
    QApplication::processEvents();
    QList<DetailViewModeButton*> buttons;
    for (RequestDetailTab tab : allRequestTabs()) {
        buttons << view->requestPane()->tabButton(tab);
    }
    for (DetailViewModeButton* button : buttons) {
        const QRect inPane(button->mapTo(view->requestPane(), QPoint(0, 0)), button->size());
        // The title is drawn centred in what the style leaves of the button.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        EXPECT_GE(room.width(), button->fontMetrics().horizontalAdvance(button->text())) << button->text().toStdString();
        EXPECT_GE(inPane.left(), 0) << button->text().toStdString();
        EXPECT_LE(inPane.right(), view->requestPane()->width()) << button->text().toStdString();
    }
}

// Squeezed below its text, the URL shows the whole lines that fit, never a line cut through its glyphs, and
// scrolls to the rest; with room it shows every line.
TEST(RequestURL, SqueezedItShowsWholeLinesAndScrolls) {
    RequestURLText oneLine;
    oneLine.setContentsMargins(0, 0, 0, 0);
    const int width = oneLine.fontMetrics().horizontalAdvance(QString(24, QLatin1Char('x')));
    oneLine.setURL("https://a.test");
    const int lineHeight = oneLine.heightForWidth(width);

    RequestURLText text;
    text.setContentsMargins(0, 0, 0, 0);
    text.setURL("https://api.example.com/v2/users/42/preferences/notifications/email");
    text.resize(width, 200);
    text.show();
    QApplication::processEvents();
    ASSERT_GE(text.shownLines().size(), 3);
    const int fullHeight = text.heightForWidth(width);
    struct Case {
        int height;
        int shown;
        bool scrolls;
    };
    for (const Case c : {Case{lineHeight + lineHeight / 2, lineHeight, true},
                         Case{fullHeight - 1, fullHeight - lineHeight, true}, Case{fullHeight, fullHeight, false}}) {
        text.resize(width, c.height);
        QApplication::processEvents();
        EXPECT_NEAR(text.viewport()->height(), c.shown, 1) << "at a height of " << c.height;
        auto* bar = text.findChild<QScrollBar*>("overlayScrollBar");
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->isVisible(), c.scrolls) << "at a height of " << c.height;
    }
}

// The URL wraps after the slashes of its path; a part wider than the line breaks inside, and no glyph is cut.
TEST(RequestURL, WrapsByPathSegmentAndCopiesTheURLAsItIs) {
    RequestURLText text;
    // Monospaced as drawn: narrow, wide and digit glyphs take one advance.
    const QFontMetricsF drawn(text.font());
    ASSERT_GT(drawn.horizontalAdvance(QLatin1Char('i')), 0);
    ASSERT_EQ(drawn.horizontalAdvance(QLatin1Char('i')), drawn.horizontalAdvance(QLatin1Char('M')));
    ASSERT_EQ(drawn.horizontalAdvance(QLatin1Char('i')), drawn.horizontalAdvance(QLatin1Char('0')));
    const int perLine = 24;
    const int width = text.fontMetrics().horizontalAdvance(QString(perLine, QLatin1Char('x'))) +
                      text.fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
    text.setContentsMargins(0, 0, 0, 0);
    text.resize(width, 200);
    text.show();
    struct Case {
        QString url;
        QStringList lines;
    };
    const Case cases[] = {
        {"https://api.example.com/v2/users/42/preferences", {"https://api.example.com/", "v2/users/42/preferences"}},
        {"http://h.test/one/two/three/four/five/six", {"http://h.test/one/two/", "three/four/five/six"}},
        {"https://a.test/" + QString(30, QLatin1Char('x')) + "/end",
         {"https://a.test/", QString(perLine, QLatin1Char('x')), QString(6, QLatin1Char('x')) + "/end"}},
        {"https://a.test", {"https://a.test"}},
    };
    for (const Case& c : cases) {
        text.setURL(c.url);
        QApplication::processEvents();
        EXPECT_EQ(text.shownLines(), c.lines) << c.url.toStdString();
        for (const QString& line : text.shownLines()) {
            EXPECT_LE(text.fontMetrics().horizontalAdvance(line), text.viewport()->width()) << line.toStdString();
        }
        EXPECT_GE(text.heightForWidth(width), int(c.lines.size()) * text.fontMetrics().lineSpacing());
        text.selectAll();
        text.copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.url);
    }
}

// A header value wider than its column wraps, breaking a word only when it alone is too wide: every
// character shows and every line fits.
TEST(HeaderTable, LongValuesWrapWithEveryCharacterShown) {
    const HeadersKeyValueTableView::Pairs pairs = {
        {"Host", "graphql.example.com"},
        {"Authorization", "Bearer eyJ" + QString(60, QLatin1Char('A'))},
        {"Accept", "text/html, application/xhtml+xml, application/xml;q=0.9"},
    };
    HeadersKeyValueTableView table(pairs);
    table.resize(400, 600);
    table.show();
    QApplication::processEvents();
    const QList<WrappingText*> values = table.findChildren<WrappingText*>(QStringLiteral("headerValue"));
    ASSERT_EQ(values.size(), pairs.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        WrappingText* value = values[i];
        const QStringList lines = value->shownLines();
        EXPECT_EQ(lines.join(QString()), pairs[i].second);
        for (const QString& line : lines) {
            EXPECT_LE(value->fontMetrics().horizontalAdvance(line), value->viewport()->width()) << line.toStdString();
        }
        EXPECT_GE(value->height(), int(lines.size()) * value->fontMetrics().lineSpacing() - 1)
            << "the row grows with its lines";
    }
    EXPECT_GT(values[1]->shownLines().size(), 1);
}

TEST_F(ViewFixture, NarrowRequestPaneShowsEveryLineOfTheURL) {
    auto view = makeInspector();
    TrafficEntry entry = answeredEntry(QStringLiteral("a"));
    entry.request.url = QStringLiteral("https://api.stripe.com/v1/payment_intents/pi_3N/confirm?expand=charges");
    view->setEntry(entry);
    view->resize(640, 500);
    view->show();
    QApplication::processEvents();
    RequestURLText* url = view->requestPane()->urlView();
    ASSERT_GT(url->shownLines().size(), 1);
    EXPECT_EQ(url->shownLines().join(QString()), entry.request.url);
    EXPECT_GE(url->height(), url->heightForWidth(url->width())) << "the bar grows with the URL";
}

} // namespace

namespace {

TEST(LineNumbers, LargeRawRequestHasOneGutterForAllItsLines) {
    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.path = QStringLiteral("/upload");
    request.version = QStringLiteral("HTTP/1.1");
    QByteArray body;
    for (int i = 0; body.size() < 10 * 1024 * 1024; ++i) {
        body += "line " + QByteArray::number(i) + " of a large text body\n";
    }
    request.body = body;
    RequestRawPreviewView view(request, QStringLiteral("h"));
    view.resize(800, 600);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.isComplete(), 120000);
    EXPECT_EQ(view.lineCount(), lineNumberCount(requestRawText(request, QStringLiteral("h"))));
    // The numbers are painted by one gutter, not laid out as one widget per line.
    EXPECT_LT(view.findChildren<QWidget*>().size(), 20);
}

HttpRequest uploadOf(const QByteArray& body) {
    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.path = QStringLiteral("/upload");
    request.version = QStringLiteral("HTTP/1.1");
    request.headers = {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    request.body = body;
    return request;
}

TEST(RequestRawTab, LargeBodyShowsTheHeadAtOnceThenTheWholeText) {
    QByteArray json = "[";
    for (int i = 0; json.size() < 600 * 1024; ++i) {
        json += (i ? "," : "") + QByteArray(R"({"id":)") + QByteArray::number(i) + R"(,"name":"caf\u00e9 \ud83d\ude00"})";
    }
    json += "]";
    // One line of characters outside the basic plane: pieces must never cut one in half.
    const QByteArray emojiLine = QString(QStringLiteral("\U0001F600")).repeated(300 * 1024).toUtf8();
    const QString host = QStringLiteral("api.test");
    for (const QByteArray& body : {json, emojiLine}) {
        SCOPED_TRACE(body.left(20).toStdString());
        const HttpRequest request = uploadOf(body);
        RequestRawPreviewView view(request, host);
        view.resize(800, 600);
        view.show();
        // The request line and headers show before any of the body's text has been built.
        EXPECT_FALSE(view.isComplete());
        EXPECT_EQ(view.toPlainText(), requestRawText(uploadOf({}), host));
        QTRY_VERIFY_WITH_TIMEOUT(view.isComplete(), 60000);
        EXPECT_EQ(view.toPlainText(), requestRawText(request, host));
        EXPECT_EQ(view.lineCount(), lineNumberCount(requestRawText(request, host)));
    }
}

TEST(RequestRawTab, ANewRequestReplacesOneStillBeingBuilt) {
    const QString host = QStringLiteral("api.test");
    const HttpRequest first = uploadOf(QByteArray(400 * 1024, 'a'));
    const HttpRequest second = uploadOf(QByteArray(300 * 1024, 'b'));
    RequestRawPreviewView view(first, host);
    view.setRequest(second, host);
    QTRY_VERIFY_WITH_TIMEOUT(view.isComplete(), 60000);
    QTest::qWait(50);
    EXPECT_EQ(view.toPlainText(), requestRawText(second, host));

    const HttpRequest small = uploadOf(R"({"edited":true})");
    view.setRequest(first, host);
    view.setRequest(small, host);
    EXPECT_TRUE(view.isComplete());
    EXPECT_EQ(view.toPlainText(), requestRawText(small, host));
    QTest::qWait(200);
    EXPECT_EQ(view.toPlainText(), requestRawText(small, host));
}

} // namespace
