#include "Certificates/CustomCertificateStore.h"

#include "ApiClient/Execution/CurlRequestRunner.h"

#include "BodyPreview/PemCertificates.h"
#include "Certificates/KeychainTrustStore.h"
#include "FakeCore.h"
#include "FakePlatform.h"
#include "FakeProcessRunner.h"
#include "TestCertificates.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QString sha256(const QByteArray& der) {
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex());
}

class CustomCertificateStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        runner = std::make_shared<FakeProcessRunner>();
        setProcessRunner(runner);
        folder = files.filePath("store");
    }
    void TearDown() override {
        waitForBackgroundWork();
        QCoreApplication::sendPostedEvents();
        setProcessRunner(nullptr);
    }
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = files.filePath(name);
        writeFile(path, bytes);
        return path;
    }
    QJsonArray manifest() const {
        return QJsonDocument::fromJson(readFile(QDir(folder).filePath("manifest.json"))).array();
    }
    // Runs the keychain tool through the fake and records the bytes of the file it was handed.
    void answerSecurity(int status) {
        runner->setAnswer([this, status](const QStringList& arguments) {
            QMutexLocker lock(&mutex);
            handed.append(readFile(arguments.last()));
            ProcessResult r = FakeProcessRunner::failed(status);
            r.status = status;
            return r;
        });
    }
    CustomCertificateStore::TrustCounts trust(CustomCertificateStore& store, const QList<QUuid>& ids) {
        std::optional<CustomCertificateStore::TrustCounts> counts;
        store.trustInKeychain(ids, [&](CustomCertificateStore::TrustCounts c) { counts = c; });
        EXPECT_TRUE(waitUntil([&] { return counts.has_value(); }));
        return counts.value_or(CustomCertificateStore::TrustCounts{});
    }

    std::shared_ptr<FakeProcessRunner> runner;
    QTemporaryDir files;
    QString folder;
    QMutex mutex;
    QList<QByteArray> handed;
};

} // namespace

TEST_F(CustomCertificateStoreTest, PemAndDerOfOneCertificateMakeOneRecordAndOneDuplicate) {
    const QString pem = makeTestCaPem("Client Root");
    const QByteArray der = derOfPem(pem);
    CustomCertificateStore store(folder, std::make_shared<KeychainTrustStore>(stillWorkspace()));
    const auto counts = store.importCertificates({file("client.pem", pem.toUtf8()), file("client.der", der)});
    EXPECT_EQ(counts.imported, 1);
    EXPECT_EQ(counts.duplicates, 1);
    EXPECT_EQ(counts.failed, 0);
    ASSERT_EQ(store.certificates().size(), 1);
    const ImportedCustomCertificate& record = store.certificates()[0];
    EXPECT_EQ(record.displayName, "client");
    EXPECT_EQ(record.fingerprintSHA256, sha256(der));
    EXPECT_TRUE(QRegularExpression("^[0-9A-F-]{36}\\.pem$").match(record.storedFileName).hasMatch());
    EXPECT_EQ(readFile(QDir(folder).filePath(record.storedFileName)), pem.toUtf8()) << "the original bytes";
    EXPECT_FALSE(record.isTrustedInKeychain);

    const QJsonArray written = manifest();
    ASSERT_EQ(written.size(), 1);
    const QJsonObject o = written[0].toObject();
    EXPECT_EQ(o.keys(), (QStringList{"displayName", "fingerprintSHA256", "id", "importedAt", "isTrustedInKeychain",
                                     "storedFileName"}));
    EXPECT_EQ(o["id"].toString(), record.id.toString(QUuid::WithoutBraces).toUpper());
    const double sinceReference =
        QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0;
    EXPECT_NEAR(o["importedAt"].toDouble(), sinceReference, 3600.0);
    // Pretty-printed, one member a line.
    EXPECT_TRUE(readFile(QDir(folder).filePath("manifest.json")).contains("\n        \"displayName\": \"client\""));

    CustomCertificateStore reopened(folder, std::make_shared<KeychainTrustStore>(stillWorkspace()));
    EXPECT_EQ(reopened.certificates().size(), 1);
    EXPECT_EQ(reopened.certificates()[0].fingerprintSHA256, record.fingerprintSHA256);
    EXPECT_EQ(reopened.certificates()[0].storedFileName, record.storedFileName);
}

TEST_F(CustomCertificateStoreTest, WhatCountsAsACertificateAndHowItIsNamed) {
    const QString first = makeTestCaPem("First");
    const QString second = makeTestCaPem("Second");
    const QByteArray firstBlock = first.toUtf8();
    struct Case {
        const char* name;
        QString fileName;
        QByteArray bytes;
        bool imported;
        QString displayName;
        QString extension;
    };
    const std::vector<Case> cases = {
        {"not a certificate", "notes.cer", "hello, these are not DER bytes", false, {}, {}},
        {"empty", "empty.der", "", false, {}, {}},
        {"begin without end", "cut.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n", false, {}, {}},
        {"no extension", "rootca", derOfPem(first), true, "rootca", "cer"},
        {"upper-case extension, two dots", "my.root.CRT", derOfPem(second), true, "my.root", "CRT"},
        {"bundle: first block counts", "bundle.pem", (first + second).toUtf8(), false, {}, {}},
    };
    CustomCertificateStore store(folder, std::make_shared<KeychainTrustStore>(stillWorkspace()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = store.certificates().size();
        const auto counts = store.importCertificates({file(c.fileName, c.bytes)});
        EXPECT_EQ(counts.imported, c.imported ? 1 : 0);
        if (!c.imported) {
            EXPECT_EQ(store.certificates().size(), before);
            continue;
        }
        const auto& record = store.certificates().last();
        EXPECT_EQ(record.displayName, c.displayName);
        EXPECT_TRUE(record.storedFileName.endsWith("." + c.extension));
    }
    // The bundle's first certificate is already kept: a duplicate, however many others follow.
    EXPECT_EQ(store.importCertificates({files.filePath("bundle.pem")}).duplicates, 1);
    EXPECT_EQ(store.importCertificates({}).imported, 0);
    EXPECT_EQ(manifest().size(), 2);
}

TEST_F(CustomCertificateStoreTest, BadManifestsAreKeptAsideAndNeverTrusted) {
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath("manifest.json");
    const QByteArray good = R"([{"displayName":"a","fingerprintSHA256":"00","id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",)"
                            R"("importedAt":1.5,"storedFileName":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9.pem"}])";
    writeFile(path, good);
    {
        CustomCertificateStore store(folder, std::make_shared<KeychainTrustStore>(stillWorkspace()));
        ASSERT_EQ(store.certificates().size(), 1);
        EXPECT_FALSE(store.certificates()[0].isTrustedInKeychain) << "a missing flag reads as false";
        EXPECT_EQ(store.certificates()[0].importedAt,
                  QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1, 500), Qt::UTC));
    }
    const std::vector<std::pair<const char*, QByteArray>> bad = {
        {"not JSON", "{"},
        {"wrong type", QByteArray(good).replace("\"importedAt\":1.5", "\"importedAt\":\"1.5\"")},
        {"stored name is a path", QByteArray(good).replace("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9.pem", "../../x.pem")},
    };
    for (const auto& [name, bytes] : bad) {
        SCOPED_TRACE(name);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        writeFile(path, bytes);
        CustomCertificateStore store(folder, std::make_shared<KeychainTrustStore>(stillWorkspace()));
        EXPECT_TRUE(store.certificates().isEmpty());
        store.importCertificates({});
        const QStringList aside = QDir(folder).entryList({"manifest.json.corrupt-*"});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(QRegularExpression("^manifest\\.json\\.corrupt-\\d+$").match(aside[0]).hasMatch());
        EXPECT_EQ(readFile(QDir(folder).filePath(aside[0])), bytes);
        EXPECT_EQ(manifest().size(), 0);
    }
}

TEST_F(CustomCertificateStoreTest, OnlyTheNamedRecordsAreTrustedWithTheirFirstCertificateOffTheMainThread) {
    const QString older = makeTestCaPem("Older");
    const QString first = makeTestCaPem("Bundle First");
    const QString other = makeTestCaPem("Bundle Other");
    CustomCertificateStore store(folder, std::make_shared<KeychainTrustStore>(stillWorkspace()));
    store.importCertificates({file("older.pem", older.toUtf8())});
    const auto counts = store.importCertificates({file("bundle.pem", (first + other).toUtf8())});
    ASSERT_EQ(counts.importedIds.size(), 1);

    answerSecurity(0);
    const auto trusted = trust(store, counts.importedIds);
    EXPECT_EQ(trusted.trusted, 1);
    EXPECT_EQ(trusted.failed, 0);
    const auto runs = runner->runs();
    ASSERT_EQ(runs.size(), 1u) << "the older record is not trusted again";
    EXPECT_EQ(runs[0].path, "/usr/bin/security");
    EXPECT_EQ(runs[0].arguments.mid(0, 6),
              (QStringList{"add-trusted-cert", "-d", "-r", "trustRoot", "-k",
                           QDir::homePath() + "/Library/Keychains/login.keychain-db"}));
    EXPECT_NE(runs[0].thread, QCoreApplication::instance()->thread());
    EXPECT_EQ(handed, QList<QByteArray>{derOfPem(first)}) << "never the whole bundle";
    EXPECT_FALSE(store.certificates()[0].isTrustedInKeychain);
    EXPECT_TRUE(store.certificates()[1].isTrustedInKeychain);
    EXPECT_TRUE(manifest()[1].toObject()["isTrustedInKeychain"].toBool());

    // A later failure leaves the mark.
    answerSecurity(1);
    const auto failed = trust(store, counts.importedIds);
    EXPECT_EQ(failed.failed, 1);
    EXPECT_TRUE(store.certificates()[1].isTrustedInKeychain);
}

TEST_F(CustomCertificateStoreTest, RemovingATrustedRecordTakesItsTrustBackFirst) {
    const QString pem = makeTestCaPem("Removable");
    CustomCertificateStore store(folder, std::make_shared<KeychainTrustStore>(stillWorkspace()));
    const auto counts = store.importCertificates({file("r.pem", pem.toUtf8()), file("u.der", derOfPem(makeTestCaPem("Untrusted")))});
    const QUuid trustedId = counts.importedIds[0];
    const QUuid plainId = counts.importedIds[1];
    answerSecurity(0);
    trust(store, {trustedId});
    const QString storedFile = QDir(folder).filePath(store.certificates()[0].storedFileName);

    answerSecurity(5);
    std::optional<std::optional<QString>> result;
    store.removeCertificate(trustedId, [&](std::optional<QString> problem) { result = problem; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, "Could not remove the certificate's trust from Keychain; it was kept.");
    EXPECT_EQ(store.certificates().size(), 2);
    EXPECT_TRUE(QFile::exists(storedFile));
    const auto runs = runner->runs();
    EXPECT_EQ(runs.back().arguments.mid(0, 2), (QStringList{"remove-trusted-cert", "-d"}));
    EXPECT_EQ(handed.last(), derOfPem(pem));

    answerSecurity(0);
    result.reset();
    store.removeCertificate(trustedId, [&](std::optional<QString> problem) { result = problem; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(store.certificates().size(), 1);
    EXPECT_FALSE(QFile::exists(storedFile));

    const auto before = runner->runs().size();
    result.reset();
    store.removeCertificate(plainId, [&](std::optional<QString> problem) { result = problem; });
    EXPECT_TRUE(result.has_value() && !result->has_value()) << "untrusted: removed at once";
    EXPECT_EQ(runner->runs().size(), before);
    EXPECT_TRUE(store.certificates().isEmpty());
    EXPECT_EQ(manifest().size(), 0);
}

namespace {

// What the proxy was last told to trust for origins, once it has been told count times in all.
QList<QByteArray> trustGivenToTheProxy(size_t count) {
    EXPECT_TRUE(waitUntil([&] { return FakeCore::instance().callCount("ostrevo_set_upstream_trust") >= count; }));
    const auto calls = FakeCore::instance().callsTo("ostrevo_set_upstream_trust");
    EXPECT_EQ(calls.size(), count) << "told once per change";
    if (calls.empty() || !calls.back().args.at(0)) {
        return {};
    }
    return splitPemCertificates(QString::fromStdString(*calls.back().args.at(0)));
}

} // namespace

TEST_F(CustomCertificateStoreTest, TheProxyTrustsExactlyTheTrustedCertificatesFromLaunchOn) {
    const QString trusted = makeTestCaPem("Company Root");
    const QString plain = makeTestCaPem("Only Imported");
    auto store = std::make_unique<CustomCertificateStore>(
        folder, std::make_shared<KeychainTrustStore>(stillWorkspace()));
    EXPECT_EQ(trustGivenToTheProxy(1), QList<QByteArray>()) << "at launch, with nothing trusted";

    const auto counts = store->importCertificates({file("company.pem", trusted.toUtf8())});
    store->importCertificates({file("plain.der", derOfPem(plain))});
    answerSecurity(0);
    ASSERT_EQ(trust(*store, counts.importedIds).trusted, 1);
    EXPECT_EQ(trustGivenToTheProxy(2), QList<QByteArray>{derOfPem(trusted)});

    // The next launch hands over what the manifest says is trusted.
    store = std::make_unique<CustomCertificateStore>(folder,
                                                     std::make_shared<KeychainTrustStore>(stillWorkspace()));
    EXPECT_EQ(trustGivenToTheProxy(3), QList<QByteArray>{derOfPem(trusted)});

    std::optional<std::optional<QString>> removed;
    store->removeCertificate(counts.importedIds[0], [&](std::optional<QString> problem) { removed = problem; });
    ASSERT_TRUE(waitUntil([&] { return removed.has_value(); }));
    EXPECT_EQ(trustGivenToTheProxy(4), QList<QByteArray>());
}

namespace {

// An HTTPS origin on loopback with the given certificate; every request gets 200 "hello".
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
                    if (!buffer->contains("\r\n\r\n")) {
                        return;
                    }
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString url() const { return QStringLiteral("https://localhost:%1/").arg(server_.serverPort()); }

private:
    QSslServer server_;
};

QString sendThrough(CurlRequestRunner& runner, const QString& url) {
    HttpRequest request;
    request.method = QStringLiteral("GET");
    request.url = url;
    QObject context;
    std::optional<RequestResult> result;
    runner.execute(request, 20, &context, [&](RequestResult r) { result = std::move(r); });
    if (!waitUntil([&] { return result.has_value(); }, 60000)) {
        return QStringLiteral("<no answer>");
    }
    if (const auto* error = std::get_if<RequestError>(&*result)) {
        return error->errorDescription();
    }
    const auto& response = std::get<HttpResponse>(*result);
    return QString::number(response.statusCode) + QLatin1Char(' ') + QString::fromUtf8(response.body);
}

} // namespace

// The API client's curl checks servers against the system's authorities and the user's trusted ones, kept in
// a private file beside the app's data; an untrusted server's failure is said in the app's words.
TEST_F(CustomCertificateStoreTest, TheApiClientReachesAServerOfATrustedCustomAuthority) {
    if (!QFileInfo(CurlRequestRunner::curlPath).isExecutable()) {
        GTEST_SKIP() << "curl is not installed";
    }
    const LocalhostChain chain = makeLocalhostChain("Company Root");
    TlsOrigin origin(chain.leafPem, chain.leafKeyPem);
    const QByteArray systemStore = makeTestCaPem("System Root").toUtf8();
    const QString systemFile = file("system.pem", systemStore);
    const QString bundlePath = files.filePath("data/client-ca-bundle.pem");
    CustomCertificateStore store(folder, std::make_shared<KeychainTrustStore>(stillWorkspace()),
                                 ClientTrustBundle(bundlePath, {files.filePath("missing.pem"), systemFile}));
    CurlRequestRunner withBundle({}, bundlePath);

    const QString untrusted = QStringLiteral(
        "SSL error: The server's certificate is not trusted. If it comes from a certificate authority of "
        "your "
        "own (a company or mkcert CA), add that authority in Setup \u2192 Custom Certificates.");
    EXPECT_EQ(sendThrough(withBundle, origin.url()), untrusted) << "nothing trusted yet";
    EXPECT_FALSE(QFile::exists(bundlePath));

    const auto counts = store.importCertificates({file("company.pem", chain.caPem)});
    answerSecurity(0);
    ASSERT_EQ(trust(store, counts.importedIds).trusted, 1);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(bundlePath); }));
    const QByteArray bundle = readFile(bundlePath);
    EXPECT_TRUE(bundle.startsWith(systemStore)) << "the system's authorities stay trusted";
    EXPECT_EQ(splitPemCertificates(QString::fromUtf8(bundle)),
              (QList<QByteArray>{derOfPem(QString::fromUtf8(systemStore)),
                                 derOfPem(QString::fromUtf8(chain.caPem))}));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(bundlePath).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_EQ(sendThrough(withBundle, origin.url()), "200 hello");
    // Without a system store to put first, no file: the user's authorities alone would refuse every other
    // server.
    EXPECT_FALSE(ClientTrustBundle(bundlePath, {files.filePath("missing.pem")}).update({derOfPem(chain.caPem)}));
    EXPECT_FALSE(QFile::exists(bundlePath));
    ASSERT_TRUE(ClientTrustBundle(bundlePath, {systemFile}).update({derOfPem(chain.caPem)}));
    CurlRequestRunner withoutBundle;
    EXPECT_EQ(sendThrough(withoutBundle, origin.url()), untrusted);

    std::optional<std::optional<QString>> removed;
    store.removeCertificate(counts.importedIds[0],
                            [&](std::optional<QString> problem) { removed = problem; });
    ASSERT_TRUE(waitUntil([&] { return removed.has_value(); }));
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(bundlePath); }))
        << "no longer trusted, no longer handed";
    EXPECT_EQ(sendThrough(withBundle, origin.url()), untrusted);
}
