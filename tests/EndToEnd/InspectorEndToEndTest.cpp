// The inspector over the real engine: a gzip JSON exchange through the proxy, its tabs, and a cURL command
// that the real curl sends to the origin again.
#include "Inspector/InspectorCoreReader.h"
#include "Inspector/Views/RequestCurlTabView.h"
#include "Inspector/Views/RequestPane.h"
#include "Inspector/Views/ResponsePane.h"
#include "Inspector/Views/ResponseRawPreviewView.h"
#include "Inspector/Views/TrafficDetailViewInline.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Session/ProxyManager.h"
#include "TestSupport.h"
#include "ostrevo_core.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <zlib.h>

#include <gtest/gtest.h>

namespace {

QByteArray gzip(const QByteArray& data) {
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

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

class InspectorEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::UserDefaults::standard().clearAll();
        auto& manager = proxy;
        manager.initialise(Platform::Scheduler::standard());
        manager.startProxy();
        ASSERT_TRUE(waitUntil([&] { return manager.isRunning() && !manager.isStarting(); }, 15000));
        ASSERT_TRUE(waitUntil([] { return ostrevo_get_port() != 0; }));
    }

    std::unique_ptr<TrafficDetailViewInline> inspectorFor(const QString& url) {
        TrafficDetailViewInline::Inputs inputs;
        inputs.reader = reader;
        inputs.currentEntryId = [this] { return selectedId; };
        auto view = std::make_unique<TrafficDetailViewInline>(inputs, Platform::Scheduler::standard());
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

    ProxyManager proxy;
    std::shared_ptr<ProxyManagerCoreReader> reader = std::make_shared<ProxyManagerCoreReader>(proxy);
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

} // namespace
