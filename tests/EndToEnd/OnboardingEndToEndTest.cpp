// Onboarding over the real engine: device traffic sent through the proxy completes the proxy step, and
// "Track" pins the host in the engine and turns on its decryption.
#include "App/AppServices.h"
#include "Certificates/CertificatesServices.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "Certificates/SslMitmRulesManager.h"
#include "CoreClient/CoreString.h"
#include "FakePlatform.h"
#include "Navigation/NavigationManager.h"
#include "Onboarding/OnboardingServices.h"
#include "Onboarding/ProxyOnboardingModel.h"
#include "Platform/Scheduler.h"
#include "Session/ProxyManager.h"
#include "Sidebar/PinManager.h"
#include "TestCertificates.h"
#include "TestSupport.h"
#include "ostrevo_core.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Answers every request with "ok"; over TLS when given a certificate.
class Origin : public QObject {
public:
    Origin() {
        plain_.listen(QHostAddress::LocalHost, 0);
        connect(&plain_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = plain_.nextPendingConnection()) {
                answer(socket);
            }
        });
    }
    Origin(const QByteArray& certPem, const QByteArray& keyPem) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(certPem));
        config.setPrivateKey(QSslKey(keyPem, QSsl::Ec));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls_.setSslConfiguration(config);
        tls_.listen(QHostAddress::LocalHost, 0);
        connect(&tls_, &QSslServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = tls_.nextPendingConnection()) {
                answer(socket);
            }
        });
    }
    quint16 port() const { return plain_.isListening() ? plain_.serverPort() : tls_.serverPort(); }

private:
    static void answer(QTcpSocket* socket) {
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            if (socket->peek(65536).contains("\r\n\r\n")) {
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                socket->disconnectFromHost();
            }
        });
    }
    QTcpServer plain_;
    QSslServer tls_;
};

// A plain-HTTP request through the proxy with the given user agent, by curl when it is installed.
bool fetchThroughProxy(quint16 originPort, const QString& path, const QString& userAgent) {
    const QString url = QStringLiteral("http://127.0.0.1:%1%2").arg(originPort).arg(path);
    const QString curl = QStandardPaths::findExecutable("curl");
    if (!curl.isEmpty()) {
        QProcess process;
        process.start(curl,
                      {"-s", "--max-time", "20", "--noproxy", "", "-x",
                       QStringLiteral("http://127.0.0.1:%1").arg(ostrevo_get_port()), "-A", userAgent, url});
        if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, 25000)) {
            process.kill();
            return false;
        }
        return process.readAllStandardOutput() == "ok";
    }
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, ostrevo_get_port());
    if (!waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; })) {
        return false;
    }
    client.write("GET " + url.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(originPort) +
                 "\r\nUser-Agent: " + userAgent.toUtf8() + "\r\nConnection: close\r\n\r\n");
    QByteArray received;
    return waitUntil([&] {
        received += client.readAll();
        return received.endsWith("ok");
    });
}

bool storeHasPath(ProxyManager& proxy, const QString& path) {
    for (const TrafficRow& entry : proxy.trafficStore().entries()) {
        if (entry.request.path == path || entry.request.url.endsWith(path)) {
            return true;
        }
    }
    return false;
}

OnboardingServices quietServices(AppServices& app) {
    OnboardingServices services = app.onboarding();
    // Nothing of the machine is touched: no system proxy, no simulator, no relaunch.
    services.checkSystemProxy = [](std::function<void(bool)> done) { done(false); };
    services.enableSystemProxy = [](std::function<void(bool, std::optional<QString>)>) {};
    services.installCAOnSimulator = [](std::function<void()>) {};
    services.installCAOnSimulatorWithAlerts = [] {};
    services.startFunnel = [] {};
    services.relaunch = [] {};
    return services;
}

bool startEngine(AppServices& app) {
    app.initialise();
    ProxyManager& proxy = app.proxy();
    proxy.startProxy();
    return waitUntil([&] { return proxy.isRunning() && !proxy.isStarting() && ostrevo_get_port() != 0; },
                     15000);
}

} // namespace

TEST(OnboardingEndToEnd, DeviceTrafficThroughTheProxyCompletesTheProxyStep) {
    Origin origin;
    ASSERT_NE(origin.port(), 0);
    AppServices app{fakePlatform()};
    ASSERT_TRUE(startEngine(app)) << app.proxy().errorMessageText().toStdString();
    const QString android = "Dalvik/2.1.0 (Linux; U; Android 13)";
    ASSERT_TRUE(fetchThroughProxy(origin.port(), "/before-choice", android));
    ASSERT_TRUE(waitUntil([&] { return storeHasPath(app.proxy(), "/before-choice"); }, 20000));

    app.navigation().setOnboardingPresented(true);
    ProxyOnboardingModel model(quietServices(app), OnboardingPanePlacement::alongsideTraffic);
    model.selectTarget(TargetOption::android);
    EXPECT_FALSE(waitUntil([&] { return model.proxyDone(); }, 1500))
        << "traffic from before the choice counted";

    ASSERT_TRUE(fetchThroughProxy(origin.port(), "/android", android));
    EXPECT_TRUE(waitUntil([&] { return model.proxyDone(); }, 20000));

    model.goBackToDeviceSelection();
    model.selectTarget(TargetOption::iosDevice);
    EXPECT_FALSE(model.proxyDone());
    ASSERT_TRUE(fetchThroughProxy(origin.port(), "/iphone", "MyApp/1 CFNetwork/1410.0.3 Darwin/22.6.0"));
    EXPECT_TRUE(waitUntil([&] { return model.proxyDone(); }, 20000));
    app.navigation().setOnboardingPresented(false);
    app.proxy().stopProxy();
}

TEST(OnboardingEndToEnd, TrackPinsTheHostInTheEngineAndDecryptsItsNextRequest) {
    if (const auto earlier = takeCoreText(ostrevo_get_ca_cert())) {
        // The engine reads its test anchors once, when first initialised (it has its authority from then
        // on); ctest runs every test in a process of its own.
        GTEST_SKIP() << "needs an engine that has not started yet in this process";
    }
    const LocalhostChain chain = makeLocalhostChain("Origin Test CA");
    const QByteArray originCa = chain.caPem;
    TempFolder anchors;
    writeFile(anchors.filePath("origin-ca.pem"), originCa);
    qputenv("OSTREVO_EXTRA_CA_FILE", QFile::encodeName(anchors.filePath("origin-ca.pem")));
    Origin origin(chain.leafPem, chain.leafKeyPem);
    ASSERT_NE(origin.port(), 0);
    AppServices app{fakePlatform()};
    ASSERT_TRUE(startEngine(app)) << app.proxy().errorMessageText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return app.proxy().caCertificate().has_value(); }, 15000));
    SslMitmRulesManager& rules = app.certificates().interception();
    rules.setMode(SslMitmRulesManager::Mode::includeOnly);
    rules.setPatterns({});
    ASSERT_TRUE(rules.syncRulesToCore());

    app.navigation().setOnboardingPresented(true);
    ProxyOnboardingModel model(quietServices(app), OnboardingPanePlacement::alongsideTraffic);
    model.selectTarget(TargetOption::iosDevice);
    // The traffic list refuses loopback picks, so the loopback origin is set as the tracked host directly.
    model.setSelectedTrafficHostForTrack(" LocalHost ");
    model.trackSelectedHost();

    // The engine made the pattern (the toast says so only then) and holds the interception rule.
    EXPECT_EQ(model.successToast(), QString::fromUtf8("Tracking localhost \u2014 pinned & SSL decrypt on"));
    EXPECT_TRUE(waitUntil([&] { return model.trackedHostIsTracked(); }));
    EXPECT_EQ(rules.patterns(), QStringList{"localhost"});
    EXPECT_TRUE(rules.pushError().isEmpty());

    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", ostrevo_get_port()));
    QNetworkRequest request(QUrl(QStringLiteral("https://localhost:%1/tracked").arg(origin.port())));
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> trusted = QSslCertificate::fromData(originCa);
    trusted += QSslCertificate::fromData(app.proxy().caCertificateText().toUtf8());
    config.setCaCertificates(trusted);
    request.setSslConfiguration(config);
    request.setRawHeader("Connection", "close");
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, 20000));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->readAll(), "ok");
    // Decrypted: the path and scheme of the request are visible, not just a tunnel.
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const TrafficRow& entry : app.proxy().trafficStore().entries()) {
                if (entry.request.path == "/tracked" && entry.scheme == "https" && entry.response) {
                    return true;
                }
            }
            return false;
        },
        20000));
    app.navigation().setOnboardingPresented(false);
    app.proxy().stopProxy();
}
