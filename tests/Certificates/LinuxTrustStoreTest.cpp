// The CA in the user's NSS databases through the real certutil, and in a system store under a temporary
// root through the real helper, started by a recording stand-in for pkexec.

#include "Certificates/LinuxTrustStore.h"
#include "Certificates/CaTrustProbes.h"
#include "FakePlatform.h"
#include "Platform/ProcessRunner.h"
#include "TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString runTool(const QString& program, const QStringList& arguments, int* status = nullptr) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    if (status) {
        *status = process.exitCode();
    }
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

void writeScript(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

class LinuxTrustStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        certutil = QStandardPaths::findExecutable("certutil");
        ASSERT_FALSE(certutil.isEmpty()) << "certutil missing: run scripts/install-deps.sh";
        ASSERT_TRUE(home.isValid() && root.isValid() && bin.isValid());
        profile = home.filePath(".mozilla/firefox/abc123.default-release");
        QDir().mkpath(profile);
        int status = 0;
        runTool(certutil, {"-N", "-d", "sql:" + profile, "--empty-password"}, &status);
        ASSERT_EQ(status, 0);
        qputenv("OSTREVO_SYSTEM_CA_ROOT", QFile::encodeName(root.path()));
        pkexecLog = bin.filePath("pkexec.log");
        pkexec = bin.filePath("pkexec");
        // Records what it was asked, then runs it (as this user: the root is a temporary folder).
        writeScript(pkexec, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + QFile::encodeName(pkexecLog) +
                                "'\nexec \"$@\"\n");
        ca = makeTestCaPem("Quenloft CA");
        sha = CaTrust::fingerprint(derOfPem(ca));
        setProcessRunner(nullptr);
    }
    void TearDown() override { qunsetenv("OSTREVO_SYSTEM_CA_ROOT"); }

    // The helper built here stands for one that `sudo make install-helper` put in place: its folders are
    // taken for root's whoever built it.
    static Platform::RootOnlyFile installedByRoot() {
        return Platform::RootOnlyFile([](const QString& path) {
            std::optional<Platform::RootOnlyFile::Status> status = Platform::RootOnlyFile::systemStat(path);
            if (status) {
                *status = {0, status->mode & ~0022u};
            }
            return status;
        });
    }
    LinuxTrustStore store(const QString& pkexecPath, const QString& certutilPath = {},
                          const QString& helper = QStringLiteral(OSTREVO_HELPER_PATH),
                          Platform::RootOnlyFile helperCheck = installedByRoot()) {
        return LinuxTrustStore(home.path(), home.filePath(".config"),
                               certutilPath.isEmpty() ? certutil : certutilPath, pkexecPath, helper,
                               home.filePath("reveal"), workspace, std::move(helperCheck));
    }
    QString trustOf(const QString& database) {
        return runTool(certutil, {"-L", "-d", "sql:" + database});
    }
    QStringList systemFiles() const {
        return QDir(root.filePath("usr/local/share/ca-certificates")).entryList(QDir::Files);
    }
    QString pkexecCalls() const {
        QFile file(pkexecLog);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    StillWorkspace workspace;
    QTemporaryDir home;
    QTemporaryDir root;
    QTemporaryDir bin;
    QString certutil;
    QString profile;
    QString pkexec;
    QString pkexecLog;
    QString ca;
    QString sha;
};

TEST_F(LinuxTrustStoreTest, InstallTrustsTheCaForServersInEveryUserDatabaseAndTheSystemStore) {
    LinuxTrustStore linux = store(pkexec);
    EXPECT_FALSE(linux.contains(sha));
    const CaTrustResult result = linux.install(ca, bin.path());
    EXPECT_EQ(result.status, CaTrustResult::Status::installed) << result.message.toStdString();
    EXPECT_EQ(result.message, QString::fromUtf8("Trusted by Chromium and Chrome, Firefox (profile "
                                                "\u201Cabc123.default-release\u201D) and the system store (curl, "
                                                "wget, Python)."));

    const QString chromium = home.filePath(".pki/nssdb");
    EXPECT_TRUE(QFile::exists(chromium + "/cert9.db")) << "a database that did not exist yet is created";
    for (const QString& database : {chromium, profile}) {
        const QString listing = trustOf(database);
        EXPECT_TRUE(listing.contains(QRegularExpression(QRegularExpression::escape(LinuxTrustStore::nickname(sha)) +
                                                        "\\s+C,,")))
            << listing.toStdString();
    }
    EXPECT_TRUE(linux.contains(sha));

    ASSERT_EQ(systemFiles(), QStringList{"quenloft-ca-" + sha.left(16) + ".crt"});
    QFile system(root.filePath("usr/local/share/ca-certificates/" + systemFiles().first()));
    ASSERT_TRUE(system.open(QIODevice::ReadOnly));
    EXPECT_EQ(CaTrust::fingerprint(derOfPem(QString::fromUtf8(system.readAll()))), sha);
    EXPECT_TRUE(pkexecCalls().startsWith(QStringLiteral(OSTREVO_HELPER_PATH) + " --add-ca "));
    EXPECT_TRUE(pkexecCalls().trimmed().endsWith(sha));
}

TEST_F(LinuxTrustStoreTest, AnOlderCaOfTheSameNameReadsNotInstalledAndRemoveTakesItOutEverywhere) {
    LinuxTrustStore linux = store(pkexec);
    ASSERT_EQ(linux.install(ca, bin.path()).status, CaTrustResult::Status::installed);
    const QString newer = makeTestCaPem("Quenloft CA");
    EXPECT_FALSE(linux.contains(CaTrust::fingerprint(derOfPem(newer))));

    const CaTrustResult removed = linux.remove(sha);
    EXPECT_EQ(removed.status, CaTrustResult::Status::installed) << removed.message.toStdString();
    EXPECT_FALSE(linux.contains(sha));
    EXPECT_FALSE(trustOf(profile).contains("Quenloft CA"));
    EXPECT_EQ(systemFiles(), QStringList());
    EXPECT_TRUE(pkexecCalls().contains(" --remove-ca " + sha));
}

TEST_F(LinuxTrustStoreTest, WithoutThePasswordTheUserStoresAreDoneAndTheGuideSaysTheSystemStoreIsNot) {
    const QString dismissing = bin.filePath("pkexec-dismissed");
    writeScript(dismissing, "#!/bin/sh\nexit 126\n");
    for (const QString& path : {dismissing, QString()}) {
        LinuxTrustStore linux = store(path);
        const CaTrustResult result = linux.install(ca, bin.path());
        EXPECT_EQ(result.status, CaTrustResult::Status::installed);
        EXPECT_EQ(result.message, QString::fromUtf8("Trusted by Chromium and Chrome and Firefox (profile "
                                                    "\u201Cabc123.default-release\u201D). The system store (curl, "
                                                    "wget, Python) was not changed."));
        EXPECT_TRUE(linux.contains(sha));
        EXPECT_EQ(systemFiles(), QStringList());
    }
}

TEST_F(LinuxTrustStoreTest, AHelperOthersThanRootCouldChangeIsNeverStartedAndTheGuideSaysHowToInstallIt) {
    // The helper as `make install` leaves it in the user's own folder.
    const Platform::RootOnlyFile usersOwn([](const QString& path) {
        std::optional<Platform::RootOnlyFile::Status> status = Platform::RootOnlyFile::systemStat(path);
        if (status) {
            status->owner = 1000;
        }
        return status;
    });
    struct Case {
        const char* name;
        QString helper;
        Platform::RootOnlyFile check;
    };
    const Case cases[] = {
        {"the user's own helper", QStringLiteral(OSTREVO_HELPER_PATH), usersOwn},
        {"no helper installed", bin.filePath("libexec/ostrevo-helper"), Platform::RootOnlyFile()},
    };
    for (const Case& c : cases) {
        LinuxTrustStore linux = store(pkexec, {}, c.helper, c.check);
        const CaTrustResult installed = linux.install(ca, bin.path());
        EXPECT_EQ(installed.status, CaTrustResult::Status::installed) << c.name;
        EXPECT_TRUE(installed.message.startsWith("Trusted by Chromium and Chrome")) << c.name;
        EXPECT_TRUE(installed.message.endsWith(QString::fromLatin1(LinuxTrustStore::installHelperNote))) << c.name;
        EXPECT_TRUE(installed.message.contains("sudo make install-helper")) << c.name;
        EXPECT_TRUE(linux.contains(sha)) << c.name << ": the browsers trust it all the same";

        const CaTrustResult removed = linux.remove(sha);
        EXPECT_EQ(removed.message, QString::fromLatin1(LinuxTrustStore::installHelperNote)) << c.name;
        EXPECT_FALSE(linux.contains(sha)) << c.name;

        EXPECT_EQ(pkexecCalls(), QString()) << c.name << ": no password was asked for";
        EXPECT_EQ(systemFiles(), QStringList()) << c.name;
    }
}

TEST_F(LinuxTrustStoreTest, TheHelperWritesOnlyTheOneCertificateNamed) {
    const QString pemPath = bin.filePath("ca.pem");
    const QString other = makeTestCaPem("Other CA");
    struct Case {
        const char* name;
        QString pem;
        QString sha256;
    };
    const QList<Case> cases{
        {"another fingerprint", ca, CaTrust::fingerprint(derOfPem(other))},
        {"two certificates", ca + other, sha},
        {"not hex", ca, "../../etc/passwd"},
        {"no certificate", "hello", sha},
    };
    for (const Case& c : cases) {
        QFile file(pemPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.pem.toUtf8());
        file.close();
        int status = 0;
        runTool(QStringLiteral(OSTREVO_HELPER_PATH), {"--add-ca", pemPath, c.sha256}, &status);
        EXPECT_NE(status, 0) << c.name;
        EXPECT_EQ(systemFiles(), QStringList()) << c.name;
    }
}

TEST_F(LinuxTrustStoreTest, ALockedOrReadOnlyDatabaseGivesAClearMessage) {
    // certutil as it answers for a database another program holds open read-only.
    const QString failing = bin.filePath("certutil");
    writeScript(failing, "#!/bin/sh\ncase \"$1\" in\n-L) exit 255;;\n-N) exit 0;;\n*) echo 'certutil: could not "
                         "add certificate to token or database: SEC_ERROR_READ_ONLY: security library: read-only "
                         "database.' >&2; exit 255;;\nesac\n");
    LinuxTrustStore linux = store(pkexec, failing);
    const CaTrustResult result = linux.install(ca, bin.path());
    EXPECT_EQ(result.status, CaTrustResult::Status::failed);
    EXPECT_TRUE(result.message.contains(QString::fromUtf8("The Firefox profile \u201Cabc123.default-release\u201D "
                                                          "could not be changed: it is read-only or in use.")))
        << result.message.toStdString();
    EXPECT_FALSE(result.message.contains("SEC_ERROR")) << "no raw tool error";
    EXPECT_EQ(pkexecCalls(), QString()) << "nothing goes to the system store while a browser store failed";
}

TEST_F(LinuxTrustStoreTest, ACustomCertificateIsTrustedInEveryUserDatabaseAndUntrustedAgain) {
    LinuxTrustStore linux = store(pkexec);
    const QString der = bin.filePath("custom.der");
    QFile file(der);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(derOfPem(makeTestCaPem("Team Root")));
    file.close();

    ASSERT_TRUE(linux.trustCertificateFile(der));
    for (const QString& database : {home.filePath(".pki/nssdb"), profile}) {
        EXPECT_TRUE(trustOf(database).contains(QRegularExpression("Custom certificate [0-9a-f]{16}\\s+C,,")))
            << trustOf(database).toStdString();
    }
    ASSERT_TRUE(linux.untrustCertificateFile(der));
    EXPECT_FALSE(trustOf(profile).contains("Custom certificate"));
    EXPECT_EQ(pkexecCalls(), QString()) << "a certificate of the user's own never goes to the system store";
}

} // namespace
