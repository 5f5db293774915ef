#include "Certificates/AndroidCertificateSetupService.h"
#include "Certificates/CaTrustProbes.h"
#include "Certificates/IOSCertificateSetupService.h"

#include "TestCertificates.h"
#include "TestSupport.h"

#include "Certificates/CaTrustEvents.h"
#include "FakePlatform.h"
#include "Platform/UserDefaults.h"

#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Runs curl as the phone would, leaving the event loop free for the server.
struct CurlResult {
    int exitCode = -1;
    QByteArray output;
};
CurlResult curl(const QStringList& arguments) {
    QProcess process;
    process.start("curl", QStringList{"-s", "--http1.1", "--max-time", "20"} + arguments);
    EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30000));
    return {process.exitCode(), process.readAllStandardOutput()};
}

QByteArray opensslDer(const QString& pem) {
    QProcess process;
    process.start("openssl", {"x509", "-outform", "der"});
    process.write(pem.toUtf8());
    process.closeWriteChannel();
    process.waitForFinished();
    return process.readAllStandardOutput();
}

// Sends the pieces one after another (each after the answer to the first could have come) and returns
// everything the server sent until it closed.
QByteArray raw(quint16 port, const QList<QByteArray>& pieces) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    for (const QByteArray& piece : pieces) {
        socket.write(piece);
        socket.flush();
        if (pieces.size() > 1) {
            EXPECT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
        }
    }
    EXPECT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    received += socket.readAll();
    return received;
}

const QByteArray kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
                             "Content-Length: 9\r\nConnection: close\r\n\r\nNot Found";

class DownloadServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::UserDefaults::standard().clearAll();
        pem = makeTestCaPem("Quenloft CA");
        der = opensslDer(pem);
        ASSERT_FALSE(der.isEmpty());
        QObject::connect(&events, &CaTrustEvents::deviceTookCA, &context,
                         [this](const QString& kind) { kinds.append(kind); });
    }
    template <class Service>
    void startServing(Service& service) {
        service.start(pem, "127.0.0.1");
        ASSERT_TRUE(waitUntil([&] { return service.setupURL().has_value(); }));
    }

    CaTrustEvents events{testSettings()};
    QObject context;
    QString pem;
    QByteArray der;
    QStringList kinds;
};

} // namespace

TEST_F(DownloadServerTest, AndroidPhoneFetchesTheDerTwiceAndTheLinkDiesWithStop) {
    AndroidCertificateSetupService service{events};
    startServing(service);
    const QString link = service.setupURL()->toString();
    EXPECT_TRUE(QRegularExpression("^http://127\\.0\\.0\\.1:\\d+/install/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-"
                                   "[0-9a-f]{4}-[0-9a-f]{12}\\.crt$")
                    .match(link)
                    .hasMatch())
        << link.toStdString();
    EXPECT_EQ(service.statusMessage(), QString::fromUtf8("Link ready. Scan with your Android phone (same Wi\u2011Fi)."));

    const QByteArray expected = "HTTP/1.1 200 OK\r\nContent-Type: application/x-x509-ca-cert\r\nContent-Length: " +
                                QByteArray::number(der.size()) +
                                "\r\nConnection: close\r\nContent-Disposition: attachment; "
                                "filename=\"quenloft-ca.crt\"\r\n\r\n" +
                                der;
    EXPECT_EQ(curl({"-i", link}).output, expected);
    EXPECT_EQ(curl({"-i", link}).output, expected);
    ASSERT_TRUE(waitUntil([&] { return kinds.size() == 2; }));
    EXPECT_EQ(kinds, (QStringList{"androidDER", "androidDER"}));

    service.stop();
    EXPECT_EQ(service.setupURL(), std::nullopt);
    EXPECT_EQ(service.statusMessage(), std::nullopt);
    EXPECT_EQ(curl({link}).exitCode, 7) << "connection refused";
}

TEST_F(DownloadServerTest, IPhoneFetchesAProfileWrappingTheCa) {
    IOSCertificateSetupService service{events};
    startServing(service);
    EXPECT_EQ(service.statusMessage(), QString("QR ready. Scan with your iPhone."));
    const QString link = service.setupURL()->toString();
    ASSERT_TRUE(link.endsWith(".mobileconfig"));
    const QByteArray answer = curl({"-i", link}).output;
    const qsizetype split = answer.indexOf("\r\n\r\n");
    ASSERT_GT(split, 0);
    const QByteArray body = answer.mid(split + 4);
    EXPECT_EQ(answer.left(split + 4),
              "HTTP/1.1 200 OK\r\nContent-Type: application/x-apple-aspen-config\r\nContent-Length: " +
                  QByteArray::number(body.size()) +
                  "\r\nConnection: close\r\nContent-Disposition: attachment; "
                  "filename=\"Quenloft-Install.mobileconfig\"\r\n\r\n");
    const qsizetype data = body.indexOf("<data>\n") + 7;
    EXPECT_EQ(QByteArray::fromBase64(body.mid(data, body.indexOf("\n      </data>") - data).replace("\n", "")), der);
    // Three different UUIDs: the path's and the two in the profile.
    const QString pathUuid = link.section('/', -1).section('.', 0, 0);
    QSet<QString> uuids{pathUuid};
    auto uuidPattern = QRegularExpression("<string>([0-9A-F-]{36})</string>");
    for (auto it = uuidPattern.globalMatch(QString::fromUtf8(body)); it.hasNext();) {
        uuids.insert(it.next().captured(1).toLower());
    }
    EXPECT_EQ(uuids.size(), 3);
    EXPECT_TRUE(waitUntil([&] { return kinds == QStringList{"iosProfile"}; }));
}

TEST_F(DownloadServerTest, AnythingButTheExactGetLineGetsTheSameNotFound) {
    AndroidCertificateSetupService service{events};
    startServing(service);
    const QUrl url = *service.setupURL();
    const quint16 port = quint16(url.port());
    const QByteArray path = url.path().toUtf8();
    struct Case {
        const char* name;
        QList<QByteArray> pieces;
        bool found;
    };
    const std::vector<Case> cases = {
        {"query string", {"GET " + path + "?a=1 HTTP/1.1\r\nHost: x\r\n\r\n"}, false},
        {"HEAD", {"HEAD " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"}, false},
        {"upper case", {"GET " + path.toUpper() + " HTTP/1.1\r\nHost: x\r\n\r\n"}, false},
        {"line in two writes", {"GET " + path.left(10), path.mid(10) + " HTTP/1.1\r\nHost: x\r\n\r\n"}, false},
        {"not UTF-8", {"GET " + path + " HTTP/1.1\r\nX: \xff\r\n\r\n"}, false},
        {"inside a header of another request", {"GET / HTTP/1.1\r\nX-Note: GET " + path + " \r\n\r\n"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray answer = raw(port, c.pieces);
        if (c.found) {
            EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n"));
            EXPECT_TRUE(answer.endsWith(der));
        } else {
            EXPECT_EQ(answer, kNotFound);
        }
    }
}

TEST_F(DownloadServerTest, SilentClientsAreDroppedAndOldLinksStopWithARestart) {
    AndroidCertificateSetupService service{events};
    service.setReadTimeLimitMs(200);
    startServing(service);
    const QUrl first = *service.setupURL();

    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, quint16(first.port()));
    ASSERT_TRUE(waitUntil([&] { return silent.state() == QAbstractSocket::ConnectedState; }));
    EXPECT_TRUE(waitUntil([&] { return silent.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(silent.readAll().isEmpty());

    // A start that cannot listen keeps the working link.
    service.start(pem, "192.0.2.55");
    ASSERT_TRUE(waitUntil([&] { return service.statusMessage().value_or("").startsWith("Could not start setup server: "); }));
    EXPECT_EQ(service.setupURL(), first);
    EXPECT_TRUE(curl({first.toString()}).output == der);

    // A working restart replaces it: new path, new port, the old one gone.
    service.start(pem, "127.0.0.1");
    ASSERT_TRUE(waitUntil([&] { return service.setupURL() != first; }));
    EXPECT_NE(service.setupURL()->path(), first.path());
    EXPECT_EQ(curl({first.toString()}).exitCode, 7);
    EXPECT_EQ(curl({service.setupURL()->toString()}).output, der);
}

TEST_F(DownloadServerTest, LateReportsAndBadCertificatesChangeNothing) {
    AndroidCertificateSetupService service{events};
    service.start(pem, "127.0.0.1");
    service.stop();
    service.start("not a certificate", "127.0.0.1");
    ASSERT_TRUE(waitUntil([&] { return service.statusMessage().has_value(); }));
    EXPECT_EQ(service.statusMessage(), QString("Could not parse CA certificate."));
    EXPECT_EQ(service.setupURL(), std::nullopt) << "the stopped listener's ready report came too late";
}

TEST(DownloadServerPeers, OnlyThisMachineAndLocalNetworksMayDownload) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"127.0.0.1", true},    {"10.1.2.3", true},       {"172.16.0.1", true},  {"172.32.0.1", false},
        {"192.168.1.20", true}, {"169.254.3.4", true},    {"100.64.0.1", true},  {"8.8.8.8", false},
        {"::1", true},          {"fe80::1", true},        {"fd00::5", true},     {"2001:db8::1", false},
        {"::ffff:192.168.1.2", true}, {"::ffff:1.2.3.4", false},
    };
    for (const auto& [address, allowed] : cases) {
        EXPECT_EQ(CertificateDownloadServer::isAllowedPeer(QHostAddress(QString(address))), allowed) << address;
    }
}

TEST(ConfigurationProfile, GoldenLayoutWithFixedUuids) {
    QByteArray der(1000, '\0');
    for (int i = 0; i < der.size(); ++i) {
        der[i] = char(i * 7 + 3);
    }
    const QByteArray profile = IOSCertificateSetupService::buildConfigurationProfile(
        der, QUuid("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}"), QUuid("{11112222-3333-4444-5555-66667777aaaa}"));
    const QByteArray base64 = der.toBase64();
    ASSERT_EQ(base64.size(), 1336);
    QByteArray data;
    for (int i = 0; i < 21; ++i) {
        data += base64.mid(i * 64, 64) + (i < 20 ? "\n" : "");
    }
    const QByteArray golden =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "  <key>PayloadContent</key>\n"
        "  <array>\n"
        "    <dict>\n"
        "      <key>PayloadCertificateFileName</key>\n"
        "      <string>QuenloftCA.cer</string>\n"
        "      <key>PayloadContent</key>\n"
        "      <data>\n" +
        data +
        "\n      </data>\n"
        "      <key>PayloadDescription</key>\n"
        "      <string>Installs Quenloft CA certificate</string>\n"
        "      <key>PayloadDisplayName</key>\n"
        "      <string>Quenloft CA</string>\n"
        "      <key>PayloadIdentifier</key>\n"
        "      <string>com.ostrevo.ca.0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9</string>\n"
        "      <key>PayloadType</key>\n"
        "      <string>com.apple.security.root</string>\n"
        "      <key>PayloadUUID</key>\n"
        "      <string>0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9</string>\n"
        "      <key>PayloadVersion</key>\n"
        "      <integer>1</integer>\n"
        "    </dict>\n"
        "  </array>\n"
        "  <key>PayloadDescription</key>\n"
        "  <string>Quenloft iOS certificate profile</string>\n"
        "  <key>PayloadDisplayName</key>\n"
        "  <string>Quenloft Certificate</string>\n"
        "  <key>PayloadIdentifier</key>\n"
        "  <string>com.ostrevo.profile.11112222-3333-4444-5555-66667777aaaa</string>\n"
        "  <key>PayloadOrganization</key>\n"
        "  <string>Quenloft</string>\n"
        "  <key>PayloadRemovalDisallowed</key>\n"
        "  <false/>\n"
        "  <key>PayloadType</key>\n"
        "  <string>Configuration</string>\n"
        "  <key>PayloadUUID</key>\n"
        "  <string>11112222-3333-4444-5555-66667777AAAA</string>\n"
        "  <key>PayloadVersion</key>\n"
        "  <integer>1</integer>\n"
        "</dict>\n"
        "</plist>";
    EXPECT_EQ(profile, golden);
    EXPECT_EQ(data.split('\n').last().size(), 56);
}

TEST_F(DownloadServerTest, IdleConnectionsGiveWayToADownload) {
    AndroidCertificateSetupService service{events};
    startServing(service);
    const quint16 port = quint16(service.setupURL()->port());
    const auto connectedCount = [](const std::vector<std::unique_ptr<QTcpSocket>>& sockets) {
        return std::count_if(sockets.begin(), sockets.end(), [](const auto& s) {
            return s->state() == QAbstractSocket::ConnectedState;
        });
    };
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(waitUntil([&] { return idle.back()->state() == QAbstractSocket::ConnectedState; }));
    }
    // At most sixteen are held: the oldest made room for the newer ones.
    EXPECT_TRUE(waitUntil([&] { return connectedCount(idle) == CertificateDownloadServer::maxConnections; }));
    EXPECT_EQ(idle.front()->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(idle.back()->state(), QAbstractSocket::ConnectedState);

    EXPECT_TRUE(raw(port, {"GET " + service.setupURL()->path().toUtf8() + " HTTP/1.1\r\n\r\n"}).endsWith(der))
        << "the download is served while idle connections fill every slot";
    EXPECT_TRUE(waitUntil([&] { return connectedCount(idle) == CertificateDownloadServer::maxConnections - 1; }));
}
