// The inspector over the real engine: a gzip JSON exchange through the proxy, its tabs, and a cURL command
// that the real curl sends to the origin again.
#include "ApiClient/Views/ResponsePaneView.h"
#include "App/InspectorPreviews.h"
#include "BodyPreview/Views/ExpandedBodyView.h"
#include "BodyPreview/Views/JSONSyntaxHighlighter.h"
#include "BodyPreview/Views/ResponseBodyViewInline.h"
#include "Gzip.h"
#include "Inspector/Views/RequestCurlTabView.h"
#include "Inspector/Views/RequestPane.h"
#include "Inspector/Views/ResponsePane.h"
#include "Inspector/Views/ResponseRawPreviewView.h"
#include "Inspector/Views/TrafficDetailViewInline.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "ProxyListening.h"
#include "Session/ProxyManager.h"
#include "TestSupport.h"
#include "Traffic/EntryReader.h"
#include "Traffic/HostInterception.h"
#include "ostrevo_core.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// An origin that records each request it reads and answers it, at once or after a delay.
class Origin : public QObject {
public:
    explicit Origin(QByteArray response, int delayMs = 0)
        : response_(std::move(response)), delayMs_(delayMs) {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0) {
                        return;
                    }
                    qsizetype length = 0;
                    for (const QByteArray& line : buffer->left(end).split('\n')) {
                        if (line.toLower().startsWith("content-length:")) {
                            length = line.mid(15).trimmed().toLongLong();
                        }
                    }
                    if (buffer->size() < end + 4 + length) {
                        return;
                    }
                    received.append(*buffer);
                    buffer->clear();
                    QTimer::singleShot(delayMs_, socket, [this, socket] {
                        socket->write(response_);
                        socket->disconnectFromHost();
                    });
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    QList<QByteArray> received;

private:
    QTcpServer server_;
    QByteArray response_;
    int delayMs_;
};

QByteArray httpResponse(const QByteArray& body, const QList<QByteArray>& headers) {
    QByteArray out = "HTTP/1.1 200 OK\r\n";
    for (const QByteArray& header : headers) {
        out += header + "\r\n";
    }
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return out;
}

void sendThroughProxy(const QByteArray& request) {
    auto* client = new QTcpSocket;
    client->connectToHost(QHostAddress::LocalHost, ostrevo_get_port());
    QObject::connect(client, &QTcpSocket::connected, client, [client, request] { client->write(request); });
    QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
}

std::optional<TrafficEntry> storedEntry(ProxyManager& proxy, const QString& url) {
    for (const TrafficRow& entry : proxy.trafficStore().entries()) {
        if (entry.request.url == url) {
            return TrafficEntry(entry);
        }
    }
    return std::nullopt;
}

// A minified API answer of about 113 KB whose pretty-printed form runs to some 8,000 short lines.
QByteArray minifiedUsers() {
    QByteArray out = "{\"data\":[";
    for (int i = 0; out.size() < 113300; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += (i ? "," : "") + QByteArray("{\"id\":") + n + ",\"name\":\"User " + n + "\",\"email\":\"user" +
               n + "@example.com\",\"active\":" + (i % 3 ? "true" : "false") +
               ",\"balance\":" + QByteArray::number(i * 13.37) +
               ",\"tags\":[\"alpha\",\"beta\"],\"address\":{\"city\":" +
               "\"Springfield\",\"geo\":{\"lat\":40.1,\"lng\":-73.9}},\"manager\":null}";
    }
    return out + "],\"meta\":{\"page\":1}}";
}

class EveryHostIntercepted : public HostInterception {
public:
    bool isIntercepted(const QString&) const override { return true; }
    void interceptHost(const QString&) override {}
};

class InspectorEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::UserDefaults::standard().clearAll();
        auto& manager = proxy;
        manager.initialise(Platform::Scheduler::standard());
        ASSERT_TRUE(proxyListening(manager));
    }

    std::unique_ptr<TrafficDetailViewInline> inspectorFor(const QString& url) {
        TrafficDetailViewInline::Inputs inputs;
        inputs.reader = &reader;
        inputs.currentEntryId = [this] { return selectedId; };
        auto view = std::make_unique<TrafficDetailViewInline>(inputs, Platform::Scheduler::standard(),
                                                              testSettings());
        view->resize(1200, 700);
        view->show();
        const std::optional<TrafficEntry> entry = storedEntry(url);
        if (entry) {
            selectedId = entry->id;
            view->setEntry(*entry);
        }
        return view;
    }

    std::optional<TrafficEntry> storedEntry(const QString& url) { return ::storedEntry(proxy, url); }

    ProxyManager proxy{Platform::Scheduler::standard()};
    EntryReader reader{Platform::Scheduler::standard(), &proxy.feed()};
    std::optional<QString> selectedId;
};

TEST_F(InspectorEndToEnd, GzipJsonPostShowsEveryTabAndItsCurlReachesTheOrigin) {
    const QByteArray json = R"({"name":"ostrevo","items":[1,2]})";
    Origin origin(httpResponse(gzip(json), {"Content-Type: application/json", "Content-Encoding: gzip",
                                            "X-Zeta: last", "x-alpha: first"}));
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(origin.port()) + "/items";
    const QByteArray body = R"({"b":2,"a":1})";
    sendThroughProxy("POST " + url + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(origin.port()) +
                     "\r\nContent-Type: application/json\r\nX-Request: r1\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto entry = storedEntry(QString::fromLatin1(url));
            return entry && entry->response && entry->response->statusCode == 200;
        },
        20000));

    auto view = inspectorFor(QString::fromLatin1(url));
    // The list's copy has no bodies; the inspector re-reads the full exchange from the core.
    ASSERT_TRUE(waitUntil([&] { return !view->model().effectiveEntry().request.body.isEmpty(); }));
    // Request side: the request carries its own Host, so every name stands in lower-cased order.
    QStringList names;
    for (QLabel* label :
         view->requestPane()->content()->findChildren<QLabel*>(QStringLiteral("headerName"))) {
        names << label->text();
    }
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    EXPECT_EQ(names, sorted);
    EXPECT_TRUE(names.contains(QStringLiteral("Host")));
    EXPECT_TRUE(names.contains(QStringLiteral("X-Request")));

    view->requestPane()->selectTab(RequestDetailTab::body);
    auto* requestBody = qobject_cast<QPlainTextEdit*>(view->requestPane()->content());
    ASSERT_TRUE(requestBody);
    EXPECT_TRUE(requestBody->toPlainText().contains(QStringLiteral("\"a\": 1")))
        << requestBody->toPlainText().toStdString();

    // Response side: the decoded pretty JSON in Body, the raw text with sorted headers.
    ASSERT_TRUE(waitUntil([&] { return view->model().shownResponseBody().has_value(); }));
    view->responsePane()->selectTab(ResponseDetailTab::body);
    auto* responseBody = qobject_cast<QPlainTextEdit*>(view->responsePane()->content());
    ASSERT_TRUE(responseBody);
    EXPECT_TRUE(responseBody->toPlainText().contains(QStringLiteral("\"name\": \"ostrevo\"")))
        << responseBody->toPlainText().toStdString();

    view->responsePane()->selectTab(ResponseDetailTab::raw);
    auto* raw = qobject_cast<ResponseRawPreviewView*>(view->responsePane()->content());
    ASSERT_TRUE(raw);
    const QString rawText = raw->shownText();
    EXPECT_TRUE(rawText.startsWith(QStringLiteral("HTTP/1.1 200 OK\n"))) << rawText.toStdString();
    EXPECT_LT(rawText.indexOf(QStringLiteral("x-alpha: first")),
              rawText.indexOf(QStringLiteral("X-Zeta: last")));
    EXPECT_TRUE(rawText.contains(QStringLiteral("\"ostrevo\"")));

    // cURL: the real curl sends the same method, headers and body to the origin.
    view->requestPane()->selectTab(RequestDetailTab::curl);
    auto* curl = qobject_cast<RequestCurlTabView*>(view->requestPane()->content());
    ASSERT_TRUE(curl);
    ASSERT_TRUE(waitUntil([&] { return !curl->command().isEmpty(); }));
    if (!QFile::exists(QStringLiteral("/usr/bin/curl"))) {
        GTEST_SKIP() << "curl is not installed";
    }
    const qsizetype before = origin.received.size();
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), curl->command() + QStringLiteral(" --noproxy '*' -s -o /dev/null")});
    ASSERT_TRUE(waitUntil([&] { return shell.state() == QProcess::NotRunning; }, 15000));
    ASSERT_TRUE(waitUntil([&] { return origin.received.size() > before; }));
    const QByteArray resent = origin.received.last();
    EXPECT_TRUE(resent.startsWith("POST /items HTTP/1.1\r\n")) << resent.toStdString();
    EXPECT_TRUE(resent.contains("X-Request: r1\r\n"));
    EXPECT_TRUE(resent.contains("Content-Type: application/json\r\n"));
    EXPECT_TRUE(resent.endsWith(body) || resent.contains("\"a\"")) << resent.toStdString();
}

TEST_F(InspectorEndToEnd, DelayedOriginShowsPendingThenTheResponse) {
    Origin origin(httpResponse("late", {"Content-Type: text/plain"}), 3000);
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(origin.port()) + "/slow";
    sendThroughProxy("GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(origin.port()) +
                     "\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return storedEntry(QString::fromLatin1(url)).has_value(); }, 10000));
    const TrafficEntry stored = *storedEntry(QString::fromLatin1(url));
    if (stored.response) {
        GTEST_SKIP() << "the response arrived before the inspector opened";
    }
    auto view = inspectorFor(QString::fromLatin1(url));
    auto* pending = view->responsePane()->content()->findChild<QLabel*>(QStringLiteral("pendingLabel"));
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->text(), QStringLiteral("Response pending\u2026"));
    ASSERT_TRUE(waitUntil([&] { return view->model().shownResponse().has_value(); }, 15000));
    EXPECT_FALSE(view->responsePane()->content()->findChild<QLabel*>(QStringLiteral("pendingLabel")));
    EXPECT_EQ(view->model().shownResponse()->body, QByteArray("late"));
}

// A long JSON answer captured through the engine, in the inspector of a 1024 x 700 window: its card names the
// size received in the API client's words beside the size of the text shown, and View Full, taken to the end
// with Ctrl+End, shows the last lines in their colours.
TEST_F(InspectorEndToEnd, ALongJsonBodysCardAndViewFullAsTheUserMeetsThem) {
    const QByteArray json = minifiedUsers();
    Origin origin(httpResponse(json, {"Content-Type: application/json; charset=utf-8"}));
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(origin.port()) + "/users";
    sendThroughProxy("GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(origin.port()) +
                     "\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto entry = storedEntry(QString::fromLatin1(url));
            return entry && entry->response && entry->response->statusCode == 200;
        },
        20000));

    EveryHostIntercepted interception;
    QWidget window;
    window.resize(1024, 700);
    auto* column = new QVBoxLayout(&window);
    TrafficDetailViewInline::Inputs inputs;
    inputs.reader = &reader;
    inputs.currentEntryId = [this] { return selectedId; };
    inputs.interception = &interception;
    inputs.bodyViews = inspectorBodyPreviews(interception, Platform::Scheduler::standard());
    auto* view =
        new TrafficDetailViewInline(inputs, Platform::Scheduler::standard(), testSettings(), &window);
    column->addWidget(view);
    window.show();
    const TrafficEntry entry = *storedEntry(QString::fromLatin1(url));
    selectedId = entry.id;
    view->setEntry(entry);
    view->responsePane()->selectTab(ResponseDetailTab::body);

    const auto card = [&]() -> QString {
        auto* body = window.findChild<ResponseBodyViewInline*>();
        auto* label = body ? body->findChild<QLabel*>(QStringLiteral("sizeCardSubtitle")) : nullptr;
        return label && body->isSettled() ? label->text() : QString();
    };
    const QString received = ResponsePaneView::formatResponseSize(json.size()) + QStringLiteral(" received");
    EXPECT_TRUE(waitUntil([&] { return card().contains(received); }, 15000)) << card().toStdString();
    EXPECT_TRUE(card().contains(QStringLiteral(" KB as text, "))) << card().toStdString();

    auto* body = window.findChild<ResponseBodyViewInline*>();
    ASSERT_TRUE(body);
    body->openExpandedView();
    ASSERT_TRUE(body->expandedView());
    auto* text = body->expandedView()->findChild<JSONSyntaxHighlighter*>();
    ASSERT_TRUE(text);
    ASSERT_TRUE(waitUntil([&] { return text->isFullyLoaded(); }));
    const QString shown = text->shownText();
    ASSERT_GT(shown.count(QLatin1Char('\n')), 5000);
    text->setFocus();
    QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
    const qsizetype page = shown.lastIndexOf(QStringLiteral("\"page\""));
    EXPECT_TRUE(waitUntil([&] {
        return text->roleAt(page) == JsonColorRole::Key && text->roleAt(page + 8) == JsonColorRole::Number &&
               text->roleAt(shown.size() - 1) == JsonColorRole::Punctuation;
    })) << "the last lines are drawn plain";
}

} // namespace
