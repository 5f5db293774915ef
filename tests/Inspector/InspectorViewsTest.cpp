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
    auto view = makeInspector(&entryReader);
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
    core.entries[QStringLiteral("p")] = answered;
    scheduler.drain();
    EXPECT_FALSE(view->responsePane()->content()->findChild<QLabel*>(QStringLiteral("pendingLabel")));
}

TEST_F(ViewFixture, CurlTabUsesTheCoreCopyAndRefreshesOnlyOnAnIdChange) {
    TrafficEntry own = answeredEntry(QStringLiteral("a"));
    TrafficEntry full = own;
    full.request.body = "full body";
    core.entries[QStringLiteral("a")] = full;
    RequestCurlTabView view(QStringLiteral("a"), own.request, QStringLiteral("view-host"),
                            QStringLiteral("http"), &entryReader, scheduler);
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

// The notice stays for every kind of body, also once the list's copy of the exchange (which has neither the
// bodies nor their capture limits) has come in again.
TEST_F(ViewFixture, EveryKindOfCutBodySaysSoAfterTheListsCopyComesIn) {
    const auto noticeIn = [](DetailPane* pane) -> QString {
        auto* label = pane->content()->findChild<QLabel*>(QStringLiteral("cutBodyNotice"));
        return label ? label->text() : QStringLiteral("<none>");
    };
    QByteArray binary;
    for (int i = 0; i < 2048; ++i)
        binary.append(char(i % 256));
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + QByteArray(2032, '\0');
    const struct {
        const char* name;
        const char* contentType;
        QByteArray body;
    } cases[] = {
        {"text", "text/plain", QByteArray(2048, 'x')},
        {"binary", "application/octet-stream", binary},
        {"image", "image/png", png},
        {"audio", "audio/mpeg", binary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QString::fromUtf8(c.name);
        TrafficEntry full = answeredEntry(id, c.body);
        full.response->headers.insert(QStringLiteral("Content-Type"), QString::fromUtf8(c.contentType));
        full.response->cutBodySize = 1073741824ULL;
        full.request.method = QStringLiteral("POST");
        full.request.headers.insert(QStringLiteral("Content-Type"), QString::fromUtf8(c.contentType));
        full.request.body = c.body;
        full.request.cutBodySize = 3u * 1024 * 1024;
        core.entries[id] = full;
        TrafficEntry listed = full;
        listed.request.body.clear();
        listed.request.cutBodySize.reset();
        listed.response->body.clear();
        listed.response->cutBodySize.reset();

        auto view = makeInspector(&entryReader);
        view->requestPane()->tabButton(RequestDetailTab::body)->click();
        view->setEntry(listed);
        scheduler.drain();
        EXPECT_EQ(noticeIn(view->responsePane()),
                  QStringLiteral("Only the first 2.0 KB of 1.0 GB was captured"));
        EXPECT_EQ(noticeIn(view->requestPane()),
                  QStringLiteral("Only the first 2.0 KB of 3.0 MB was captured"));

        listed.durationMs = 1234;
        view->setEntry(listed);
        scheduler.drain();
        EXPECT_EQ(noticeIn(view->responsePane()),
                  QStringLiteral("Only the first 2.0 KB of 1.0 GB was captured"));
        EXPECT_EQ(noticeIn(view->requestPane()),
                  QStringLiteral("Only the first 2.0 KB of 3.0 MB was captured"));
    }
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
    auto view = makeInspector(&entryReader);
    TrafficEntry entry = pendingEntry(QStringLiteral("ws"));
    entry.isWebSocket = true;
    view->setEntry(entry);
    EXPECT_TRUE(view->showsWebSocketView());
    EXPECT_TRUE(scheduler.timers.empty());
    EXPECT_TRUE(scheduler.jobs.empty());
}

TEST_F(ViewFixture, WithoutFramesToFollowAWebSocketEntryShowsItsRequestAndResponse) {
    TrafficDetailViewInline::Inputs inputs;
    inputs.reader = &entryReader;
    TrafficDetailViewInline view(inputs, scheduler);
    TrafficEntry entry = pendingEntry(QStringLiteral("ws"));
    entry.isWebSocket = true;
    view.setEntry(entry);
    EXPECT_FALSE(view.showsWebSocketView());
    EXPECT_EQ(view.findChild<WebSocketFrameView*>(), nullptr);
    EXPECT_TRUE(view.requestPane()->isVisibleTo(&view));
}

} // namespace
