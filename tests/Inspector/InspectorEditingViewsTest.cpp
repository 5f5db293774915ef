#include "InspectorViewFixture.h"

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
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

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
    EXPECT_EQ(owner.response->statusText, QStringLiteral("I'm a teapot"));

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
    BodyEditorStack empty(editing.requestBodyText, {}, Platform::Scheduler::standard());
    EXPECT_TRUE(empty.showsEmptyPlaceholder());
    QTest::keyClicks(empty.editor(), "x");
    EXPECT_EQ(owner.requestBodyText, QStringLiteral("x"));
    EXPECT_FALSE(empty.showsEmptyPlaceholder());

    owner.requestBodyText = QStringLiteral("  [1]");
    BodyEditorStack json(editing.requestBodyText, {}, Platform::Scheduler::standard());
    EXPECT_TRUE(json.isJsonEditor());
    owner.requestBodyText = QStringLiteral("words");
    BodyEditorStack plain(editing.requestBodyText, {{"CONTENT-TYPE", "application/json"}},
                          Platform::Scheduler::standard());
    EXPECT_FALSE(plain.isJsonEditor());
}

} // namespace
