#include "App/AppServices.h"
#include "App/ServiceWiring.h"
#include "FakePlatform.h"
#include "Platform/AppSupport.h"
#include "ProxyListening.h"
#include "Session/ProxyManager.h"
#include "Settings/SecretStore.h"
#include "Settings/SettingsServices.h"
#include "Settings/UpstreamConnectionTester.h"
#include "Settings/UpstreamProxyConfig.h"
#include "Settings/UpstreamProxyManager.h"
#include "Settings/Views/UpstreamProxySection.h"
#include "TestSupport.h"
#include "ostrevo_core.h"

#include <QCheckBox>
#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

// Answers every request with a body and closes.
class Origin : public QObject {
public:
    Origin() {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (socket->peek(65536).contains("\r\n\r\n")) {
                        socket->readAll();
                        socket->write(
                            "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\norigin");
                        socket->disconnectFromHost();
                    }
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }

private:
    QTcpServer server_;
};

// A forward proxy on loopback: records each request head, then relays it to the origin and the answer back.
class UpstreamProxy : public QObject {
public:
    explicit UpstreamProxy(quint16 originPort) {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this, originPort] {
            while (QTcpSocket* client = server_.nextPendingConnection()) {
                connect(client, &QTcpSocket::readyRead, client, [this, client, originPort] {
                    const QByteArray head = client->peek(65536);
                    if (!head.contains("\r\n\r\n") || client->property("relayed").toBool()) {
                        return;
                    }
                    client->setProperty("relayed", true);
                    heads_.append(client->readAll());
                    auto* origin = new QTcpSocket(client);
                    connect(origin, &QTcpSocket::connected, origin,
                            [origin, head] { origin->write(head.left(head.indexOf("\r\n\r\n") + 4)); });
                    connect(origin, &QTcpSocket::readyRead, client,
                            [origin, client] { client->write(origin->readAll()); });
                    connect(origin, &QTcpSocket::disconnected, client,
                            [client] { client->disconnectFromHost(); });
                    origin->connectToHost(QHostAddress::LocalHost, originPort);
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    const QList<QByteArray>& heads() const { return heads_; }

private:
    QTcpServer server_;
    QList<QByteArray> heads_;
};

QByteArray fetchThroughEngine(quint16 originPort) {
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, ostrevo_get_port());
    if (!waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; })) {
        return {};
    }
    const QByteArray authority = "127.0.0.1:" + QByteArray::number(originPort);
    client.write("GET http://" + authority + "/via HTTP/1.1\r\nHost: " + authority +
                 "\r\nConnection: close\r\n\r\n");
    QByteArray received;
    waitUntil(
        [&] {
            received += client.readAll();
            return received.contains("origin") ||
                   (received.contains("\r\n\r\n") && received.startsWith("HTTP/1.1 5"));
        },
        15000);
    return received;
}

} // namespace

TEST(UpstreamProxyEndToEnd, TheStoredUpstreamIsUsedFromStartUpAndSwitchingItOffGoesDirect) {
    Origin origin;
    UpstreamProxy upstream(origin.port());
    ASSERT_NE(upstream.port(), 0);
    UpstreamProxyConfig stored;
    stored.enabled = true;
    stored.host = QStringLiteral("127.0.0.1");
    stored.port = upstream.port();
    stored.username = QStringLiteral("ann");
    stored.password = QStringLiteral("s3cret");
    stored.bypassHosts = QStringLiteral("*.internal.example");
    ASSERT_TRUE(writeFile(Platform::applicationSupportFile(QLatin1String(UpstreamProxyManager::fileName)),
                          stored.toJson()));

    // What the application does at start-up, on a desktop without a keyring; the settings pane is never
    // built.
    AppServices app{fakePlatform()};
    app.initialise();
    auto& proxy = app.proxy();
    startUpstreamProxyWithCore(proxy, [&app] { app.settingsArea().upstreamProxy(); });
    ASSERT_TRUE(proxyListening(proxy));
    ASSERT_TRUE(waitUntil([&] { return app.settingsArea().upstreamProxy().isSecretStoreSettled(); }));

    const QByteArray viaUpstream = fetchThroughEngine(origin.port());
    EXPECT_TRUE(viaUpstream.startsWith("HTTP/1.1 200")) << viaUpstream.toStdString();
    EXPECT_TRUE(viaUpstream.contains("origin"));
    ASSERT_EQ(upstream.heads().size(), 1);
    EXPECT_TRUE(upstream.heads()[0].contains("Proxy-Authorization: Basic " +
                                             QByteArray("ann:s3cret").toBase64() + "\r\n"))
        << upstream.heads()[0].toStdString();

    // Off in the form: the next request goes straight to the origin.
    UpstreamConnectionTester tester;
    UpstreamProxySection section(app.settingsArea().upstreamProxy(), tester);
    ASSERT_TRUE(section.enableToggle()->isChecked());
    section.enableToggle()->click();
    const QByteArray direct = fetchThroughEngine(origin.port());
    EXPECT_TRUE(direct.contains("origin")) << direct.toStdString();
    EXPECT_EQ(upstream.heads().size(), 1);

    proxy.stopProxy();
    ASSERT_TRUE(waitUntil([&] { return !proxy.isRunning(); }, 15000));
}
