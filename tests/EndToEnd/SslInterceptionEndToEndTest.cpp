// Interception rules over the real engine: a loopback HTTPS origin signed by a test CA that the engine
// trusts; a host enabled through the rules manager is decrypted, a disabled or exempted one is tunnelled; and
// a real Chromium that trusts the proxy's CA through the certificate guide, and no longer after Reset.
#include "BodyPreview/PemCertificates.h"
#include "Certificates/CaTrustProbes.h"
#include "Certificates/CaTrustStore.h"
#include "Certificates/LinuxTrustStore.h"
#include "Certificates/DesktopCertificateGuideModel.h"
#include "Certificates/SslMitmRulesManager.h"
#include "CoreClient/CoreString.h"
#include "CoreEntry.h"
#include "FakeFileDialogs.h"
#include "FakePlatform.h"
#include "Platform/Scheduler.h"
#include "Session/ProxyManager.h"
#include "TestCertificates.h"
#include "TestSupport.h"
#include "ostrevo_core.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Mode = SslMitmRulesManager::Mode;
// An HTTPS origin on loopback that echoes the request body back with a prefix.
class TlsOrigin : public QObject {
public:
    TlsOrigin(const QByteArray& certPem, const QByteArray& keyPem) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(certPem));
        config.setPrivateKey(QSslKey(keyPem, QSsl::Ec));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(config);
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QSslServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer] {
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
                    const QByteArray body = "pong:" + buffer->mid(end + 4, length);
                    buffer->clear();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: "
                                  "close\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }

private:
    QSslServer server_;
};

class SslInterceptionEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const LocalhostChain chain = makeLocalhostChain("Origin Test CA");
        originCaPem = new QByteArray(chain.caPem);
        leafPem = new QByteArray(chain.leafPem);
        leafKeyPem = new QByteArray(chain.leafKeyPem);
        anchors = new TempFolder();
        writeFile(anchors->filePath("origin-ca.pem"), *originCaPem);
        // The engine trusts the origin through its test anchors.
        qputenv("OSTREVO_EXTRA_CA_FILE", QFile::encodeName(anchors->filePath("origin-ca.pem")));
    }

    // POSTs through the proxy on a fresh connection; the client trusts the proxy's CA and the origin's.
    QByteArray post(quint16 originPort, const QString& path, const QByteArray& body) {
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", ostrevo_get_port()));
        QNetworkRequest request(QUrl(QStringLiteral("https://localhost:%1%2").arg(originPort).arg(path)));
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        QList<QSslCertificate> trusted = QSslCertificate::fromData(*originCaPem);
        trusted += QSslCertificate::fromData(proxy_.caCertificateText().toUtf8());
        config.setCaCertificates(trusted);
        request.setSslConfiguration(config);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
        request.setRawHeader("Connection", "close");
        std::unique_ptr<QNetworkReply> reply(manager.post(request, body));
        const bool finished = waitUntil([&] { return reply->isFinished(); }, 20000);
        EXPECT_TRUE(finished);
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        return reply->readAll();
    }

    std::optional<TrafficRow> stored(const std::function<bool(const TrafficRow&)>& match) {
        for (const auto& entry : proxy_.trafficStore().entries()) {
            if (match(entry)) {
                return entry;
            }
        }
        return std::nullopt;
    }

    int tunnelsToLocalhost() {
        int count = 0;
        for (const auto& entry : proxy_.trafficStore().entries()) {
            count += entry.request.method == "CONNECT" && entry.host == "localhost";
        }
        return count;
    }

    // The request shows decrypted: method, path and both bodies.
    void expectDecrypted(quint16 port, const QString& path) {
        EXPECT_EQ(post(port, path, "ping " + path.toUtf8()), "pong:ping " + path.toUtf8());
        std::optional<TrafficRow> entry;
        ASSERT_TRUE(waitUntil(
            [&] {
                entry = stored([&](const TrafficRow& e) { return e.request.path == path && e.response; });
                return entry.has_value();
            },
            20000))
            << path.toStdString();
        EXPECT_EQ(entry->request.method, "POST");
        EXPECT_EQ(entry->scheme, "https");
        const auto full = coreEntry(entry->id);
        ASSERT_TRUE(full && full->response);
        EXPECT_EQ(full->request.body, "ping " + path.toUtf8());
        EXPECT_EQ(full->response->body, "pong:ping " + path.toUtf8());
    }

    // The request passes as a blind tunnel: one more CONNECT entry, nothing of the path.
    void expectTunnelled(quint16 port, const QString& path) {
        const int before = tunnelsToLocalhost();
        EXPECT_EQ(post(port, path, "secret"), "pong:secret");
        EXPECT_TRUE(waitUntil([&] { return tunnelsToLocalhost() == before + 1; }, 20000))
            << path.toStdString();
        EXPECT_FALSE(stored([&](const TrafficRow& e) { return e.request.path == path; }).has_value());
    }

    // An engine initialised earlier in this process has its authority, and read its test anchors then.
    static bool engineInitialisedEarlier() { return takeCoreText(ostrevo_get_ca_cert()).has_value(); }

    ProxyManager proxy_{Platform::Scheduler::standard()};
    static QByteArray* originCaPem;
    static QByteArray* leafPem;
    static QByteArray* leafKeyPem;
    static TempFolder* anchors;
};

QByteArray* SslInterceptionEndToEnd::originCaPem = nullptr;
QByteArray* SslInterceptionEndToEnd::leafPem = nullptr;
QByteArray* SslInterceptionEndToEnd::leafKeyPem = nullptr;
TempFolder* SslInterceptionEndToEnd::anchors = nullptr;

TEST_F(SslInterceptionEndToEnd, EnabledHostIsDecryptedAndDisabledOrExemptedHostIsTunnelled) {
    if (engineInitialisedEarlier()) {
        // The engine reads its test anchors once; ctest runs every test in a process of its own.
        GTEST_SKIP() << "needs an engine that has not started yet in this process";
    }
    TlsOrigin origin(*leafPem, *leafKeyPem);
    ASSERT_NE(origin.port(), 0);
    ProxyManager& proxy = proxy_;
    proxy.initialise(Platform::Scheduler::standard());
    proxy.startProxy();
    ASSERT_TRUE(waitUntil([&] { return proxy.isRunning() && !proxy.isStarting(); }, 15000))
        << proxy.errorMessageText().toStdString();
    ASSERT_TRUE(
        waitUntil([&] { return proxy.caCertificate().has_value() && ostrevo_get_port() != 0; }, 15000));

    SslMitmRulesManager rules{testSettings()};
    rules.setMode(Mode::includeOnly);
    rules.setPatterns({});
    ASSERT_TRUE(rules.syncRulesToCore());

    rules.enableSslForHost("localhost");
    expectDecrypted(origin.port(), "/include/on");
    rules.disableSslForHost("localhost");
    expectTunnelled(origin.port(), "/include/off");

    rules.setMode(Mode::allExceptPatterns);
    rules.setPatterns({"localhost"});
    ASSERT_TRUE(rules.syncRulesToCore());
    expectTunnelled(origin.port(), "/exclude/listed");
    rules.enableSslForHost("localhost");
    EXPECT_TRUE(rules.patterns().isEmpty());
    expectDecrypted(origin.port(), "/exclude/on");
    rules.disableSslForHost("localhost");
    EXPECT_EQ(rules.patterns(), QStringList{"localhost"}) << "added as an exemption";
    expectTunnelled(origin.port(), "/exclude/off");
    EXPECT_TRUE(rules.pushError().isEmpty());

    proxy.stopProxy();
}

// Chromium as a user starts it: its own HOME, the proxy given on the command line, loopback sent through it.
QString chromiumDump(const QString& chromium, const QString& home, quint16 originPort) {
    QProcess browser;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    browser.setProcessEnvironment(environment);
    browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                             "--no-first-run", "--user-data-dir=" + home + "/chromium-profile",
                             QStringLiteral("--proxy-server=http://127.0.0.1:%1").arg(ostrevo_get_port()),
                             "--proxy-bypass-list=<-loopback>", "--dump-dom",
                             QStringLiteral("https://localhost:%1/through-chromium").arg(originPort)});
    // Chromium runs its own event loop; the engine answers on its own threads meanwhile.
    EXPECT_TRUE(waitUntil([&] { return browser.state() == QProcess::NotRunning; }, 60000));
    return QString::fromUtf8(browser.readAllStandardOutput());
}

TEST_F(SslInterceptionEndToEnd, ChromiumLoadsTheInterceptedOriginAfterInstallAndTrustAndFailsAfterReset) {
    if (engineInitialisedEarlier()) {
        GTEST_SKIP() << "needs an engine that has not started yet in this process";
    }
    const QString chromium = QStandardPaths::findExecutable("chromium");
    const QString certutil = QStandardPaths::findExecutable("certutil");
    ASSERT_FALSE(chromium.isEmpty() || certutil.isEmpty()) << "run scripts/install-deps.sh (chromium, libnss3-tools)";
    TlsOrigin origin(*leafPem, *leafKeyPem);
    ProxyManager& proxy = proxy_;
    proxy.initialise(Platform::Scheduler::standard());
    proxy.startProxy();
    ASSERT_TRUE(waitUntil([&] { return proxy.isRunning() && !proxy.isStarting(); }, 15000));
    ASSERT_TRUE(waitUntil([&] { return proxy.caCertificate().has_value() && ostrevo_get_port() != 0; }, 15000));
    SslMitmRulesManager rules{testSettings()};
    rules.setMode(Mode::includeOnly);
    rules.setPatterns({"localhost"});
    ASSERT_TRUE(rules.syncRulesToCore());

    TempFolder home;
    StillWorkspace workspace;
    auto store = std::make_shared<LinuxTrustStore>(home.path(), home.filePath(".config"), certutil, QString(),
                                                   QString(), home.filePath("certificate"), workspace);
    // The guide's Install & Trust.
    FakeFileDialogs dialogs;
    auto* model = new DesktopCertificateGuideModel([this] { return proxy_.caCertificate(); }, store, dialogs);
    model->installAndTrust();
    ASSERT_TRUE(waitUntil([&] { return model->state().status == DesktopCertificateGuideModel::Status::ready; }, 60000))
        << model->statusText().toStdString();
    EXPECT_EQ(model->hint(), "Trusted by Chromium and Chrome. " + QString::fromLatin1(LinuxTrustStore::systemStoreNote))
        << "no pkexec here";

    EXPECT_TRUE(chromiumDump(chromium, home.path(), origin.port()).contains("pong:"));
    EXPECT_TRUE(waitUntil(
        [this] {
            return stored([](const TrafficRow& e) {
                       return e.request.path == "/through-chromium" && e.response;
                   })
                .has_value();
        },
        20000))
        << "the page went through the proxy decrypted";

    // Reset: the CA leaves the stores, and the next handshake fails again.
    const std::optional<QByteArray> der = extractFirstPemCertificate(*proxy.caCertificate());
    ASSERT_TRUE(der);
    EXPECT_EQ(store->remove(CaTrust::fingerprint(*der)).status, CaTrustResult::Status::installed);
    EXPECT_FALSE(chromiumDump(chromium, home.path(), origin.port()).contains("pong:"));

    delete model;
    proxy.stopProxy();
}

} // namespace
