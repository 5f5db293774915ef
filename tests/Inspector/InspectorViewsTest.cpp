#include "InspectorViewFixture.h"
#include "TextContrast.h"
#include "ThemePalettes.h"

#include "App/InspectorPreviews.h"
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
#include "Traffic/HostInterception.h"
#include "WebSocket/Views/WebSocketFrameView.h"
#include "WebSocket/WebSocketSessionManager.h"
#include "Widgets/HeadersKeyValueTableView.h"
#include "Widgets/PlainTextEditor.h"
#include "Widgets/ReadableColor.h"
#include "Widgets/WrappingText.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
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

// The hosts the user has asked to decrypt, and nothing else.
class ListedHosts : public HostInterception {
public:
    bool isIntercepted(const QString& host) const override { return hosts_.contains(host); }
    void interceptHost(const QString& host) override {
        hosts_ << host;
        emit interceptionChanged();
    }

private:
    QStringList hosts_;
};

// An undecrypted exchange's Body and Raw tabs hold the prompt to decrypt its host. The body decoded off the
// main thread a moment later changes nothing the prompt shows, so the prompt and its button stay the ones
// the user is pointing at; once the host is decrypted, the exchange's own response takes the prompt's place.
TEST_F(ViewFixture, TheSslPromptStaysInPlaceWhileTheBodyIsDecoded) {
    ListedHosts interception;
    const struct {
        const char* name;
        QString method;
        ResponseDetailTab tab;
    } cases[] = {
        {"tunnel, Body", QStringLiteral("CONNECT"), ResponseDetailTab::body},
        {"tunnel, Raw", QStringLiteral("CONNECT"), ResponseDetailTab::raw},
        {"HTTPS exchange, Body", QStringLiteral("GET"), ResponseDetailTab::body},
        {"HTTPS exchange, Raw", QStringLiteral("GET"), ResponseDetailTab::raw},
    };
    for (const auto& c : cases) {
        TrafficDetailViewInline::Inputs inputs;
        inputs.interception = &interception;
        inputs.bodyViews = inspectorBodyPreviews(interception, scheduler);
        TrafficDetailViewInline view(inputs, scheduler, testSettings());
        view.resize(1000, 600);
        view.responsePane()->selectTab(c.tab);
        TrafficEntry entry = answeredEntry(QStringLiteral("t"), "{\"a\":1}");
        entry.request.method = c.method;
        entry.host = QStringLiteral("push%1.example.com").arg(int(&c - cases));
        view.setEntry(entry);
        ASSERT_TRUE(view.responsePane()->isDecodingBody()) << c.name;
        const QPointer<QWidget> prompt = view.responsePane()->content();
        QPointer<QPushButton> button;
        for (QPushButton* candidate : prompt->findChildren<QPushButton*>()) {
            if (candidate->text().startsWith(QStringLiteral("Enable SSL"), Qt::CaseInsensitive)) {
                button = candidate;
            }
        }
        ASSERT_TRUE(button) << c.name;

        scheduler.drain();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(view.responsePane()->isDecodingBody()) << c.name;
        EXPECT_TRUE(prompt && prompt == view.responsePane()->content()) << c.name;
        EXPECT_TRUE(button && button->isVisibleTo(&view)) << c.name;

        if (c.method == QStringLiteral("GET")) {
            ASSERT_TRUE(button) << c.name;
            button->click();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QWidget* shown = view.responsePane()->content();
            const QList<QPushButton*> buttons = shown->findChildren<QPushButton*>();
            EXPECT_TRUE(std::none_of(buttons.begin(), buttons.end(), [](QPushButton* b) {
                return b->text().startsWith(QStringLiteral("Enable"));
            })) << c.name;
            if (c.tab == ResponseDetailTab::raw) {
                auto* raw = qobject_cast<ResponseRawPreviewView*>(shown);
                ASSERT_TRUE(raw) << c.name;
                EXPECT_TRUE(raw->shownText().endsWith(QStringLiteral("\"a\": 1\n}")))
                    << raw->shownText().toStdString();
            }
        }
    }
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
    TrafficDetailViewInline view(inputs, scheduler, testSettings());
    TrafficEntry entry = pendingEntry(QStringLiteral("ws"));
    entry.isWebSocket = true;
    view.setEntry(entry);
    EXPECT_FALSE(view.showsWebSocketView());
    EXPECT_EQ(view.findChild<WebSocketFrameView*>(), nullptr);
    EXPECT_TRUE(view.requestPane()->isVisibleTo(&view));
}

// A pane's tab titles take the colours of the theme they are shown in, also after a switch between themes:
// the selected one in the text colour, the others in the secondary (placeholder) colour.
TEST(DetailViewModeButtonLook, TitlesFollowAThemeSwitch) {
    const QPalette saved = QApplication::palette();
    auto restore = qScopeGuard([&] { QApplication::setPalette(saved); });
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 &&
               std::abs(a.blue() - b.blue()) <= 12;
    };
    for (const bool toDark : {true, false}) {
        QApplication::setPalette(toDark ? lightThemePalette() : darkThemePalette());
        QWidget window;
        window.setAutoFillBackground(true);
        auto* row = new QHBoxLayout(&window);
        auto* selected = new DetailViewModeButton(QStringLiteral("Header"), true, &window);
        auto* other = new DetailViewModeButton(QStringLiteral("Body"), false, &window);
        row->addWidget(selected);
        row->addWidget(other);
        window.show();
        QApplication::processEvents();
        QApplication::setPalette(toDark ? darkThemePalette() : lightThemePalette());
        QApplication::processEvents();
        const QImage picture = window.grab().toImage();
        const struct {
            DetailViewModeButton* button;
            QPalette::ColorRole role;
        } cases[] = {{selected, QPalette::WindowText}, {other, QPalette::PlaceholderText}};
        for (const auto& c : cases) {
            const TextContrast::Colours drawn =
                TextContrast::coloursIn(picture, QRect(c.button->mapTo(&window, QPoint(0, 0)), c.button->size()));
            const QColor expected = QApplication::palette().color(c.role);
            EXPECT_TRUE(near(drawn.text, ReadableColor::over(expected, drawn.background)))
                << (toDark ? "to dark: " : "to light: ") << c.button->text().toStdString() << " drawn "
                << drawn.text.name().toStdString() << ", expected " << expected.name(QColor::HexArgb).toStdString();
        }
    }
}

} // namespace
