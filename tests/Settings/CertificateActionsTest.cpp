#include "Settings/CertificateActions.h"

#include "Certificates/CaTrustEvents.h"
#include "Certificates/CaTrustProbes.h"
#include "CoreClient/CoreControls.h"
#include "FakePlatform.h"
#include "Platform/FileDialogs.h"
#include "Platform/UserDefaults.h"

#include "../Certificates/FakeProcessRunner.h"
#include "Certificates/KeychainTrustStore.h"
#include "FakeFileDialogs.h"
#include "Platform/Scheduler.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

constexpr const char* caPem = "-----BEGIN CERTIFICATE-----\nAQIDBA==\n-----END CERTIFICATE-----\n";
constexpr const char* udid = "0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D";

class PortOnly : public CoreControls {
public:
    quint16 listeningPort() const override { return 9191; }
};

QMutex logMutex;
QStringList* capturedLog = nullptr;
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    QMutexLocker lock(&logMutex);
    if (capturedLog) {
        capturedLog->append(message);
    }
}

QByteArray simulatorListing(const QString& id) {
    return QStringLiteral(
               R"({"devices":{"com.apple.CoreSimulator.SimRuntime.watchOS-10-0":[{"udid":"W","state":"Booted"}],)"
               R"("com.apple.CoreSimulator.SimRuntime.iOS-17-0":[{"udid":"%1","state":"Booted"}]}})")
        .arg(id)
        .toUtf8();
}

class CertificateActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::UserDefaults::standard().clearAll();
        setProcessRunner(runner);
        {
            QMutexLocker lock(&logMutex);
            capturedLog = &log;
        }
        previousHandler = qInstallMessageHandler(captureMessage);
        QObject::connect(&actions, &CertificateActions::simulatorInstallStatusChanged,
                         [this] { statuses.append(actions.simulatorInstallStatus().value_or("<none>")); });
    }
    void TearDown() override {
        waitForBackgroundWork();
        QCoreApplication::sendPostedEvents();
        qInstallMessageHandler(previousHandler);
        {
            QMutexLocker lock(&logMutex);
            capturedLog = nullptr;
        }
        setProcessRunner(nullptr);
    }

    QStringList logged() {
        QMutexLocker lock(&logMutex);
        return log;
    }
    // Answers the listing with this UDID and the install with result; records what the tool saw.
    void scriptSimulator(const QString& id, ProcessResult installResult) {
        runner->setAnswer([this, id, installResult](const QStringList& arguments) {
            if (arguments.value(1) == "list") {
                return FakeProcessRunner::ok(QString::fromUtf8(simulatorListing(id)));
            }
            const QString path = arguments.value(4);
            QMutexLocker lock(&seenMutex);
            seenBytes = readFile(path);
            struct stat info {};
            seenFolderMode = ::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &info) == 0
                                 ? int(info.st_mode & 0777)
                                 : -1;
            return installResult;
        });
    }
    bool installDone() { return statuses.size() >= 2 && !actions.isInstallingInSimulator(); }

    std::shared_ptr<FakeProcessRunner> runner = std::make_shared<FakeProcessRunner>();
    FakeFileDialogs dialogs;
    PortOnly core;
    QString ca = QString::fromLatin1(caPem);
    CaTrustEvents events{testSettings()};
    CertificateActions actions{[this] { return ca; },
                               core,
                               std::make_shared<KeychainTrustStore>(stillWorkspace()),
                               events,
                               Platform::Scheduler::standard(),
                               dialogs};
    QStringList statuses;
    QStringList log;
    QtMessageHandler previousHandler = nullptr;
    QMutex seenMutex;
    QByteArray seenBytes;
    int seenFolderMode = -1;
    TempFolder folder;
};

TEST_F(CertificateActionsTest, WithoutACaTheCommandsExplainAndOpenNothing) {
    ca.clear();
    actions.perform(SetupMenuCommand::exportPEM);
    actions.perform(SetupMenuCommand::iosSimulators);
    ASSERT_EQ(dialogs.alerts.size(), 2);
    EXPECT_EQ(dialogs.alerts[0].messageText, "Certificate Not Available");
    EXPECT_TRUE(dialogs.alerts[0].informativeText.startsWith("Start the Quenloft proxy"));
    EXPECT_EQ(dialogs.alerts[1].informativeText,
              "Start the proxy, then install the CA in the booted iOS Simulator from Setup or Settings.");
    EXPECT_TRUE(dialogs.savePanels.isEmpty());
    EXPECT_TRUE(runner->runs().empty());
}

TEST_F(CertificateActionsTest, ExportWritesThePemAndSaysWhere) {
    const QString path = folder.filePath("out.pem");
    dialogs.saveAnswer = path;
    actions.perform(SetupMenuCommand::exportPEM);
    ASSERT_EQ(dialogs.savePanels.size(), 1);
    EXPECT_EQ(dialogs.savePanels[0].proposedFileName, "quenloft-ca.pem");
    EXPECT_EQ(dialogs.savePanels[0].allowedFileTypes, QStringList{"pem"});
    EXPECT_EQ(dialogs.savePanels[0].title, "Save the CA certificate to install in Keychain Access");
    EXPECT_EQ(readFile(path), QByteArray(caPem));
    EXPECT_TRUE(logged().contains(QString::fromUtf8("✅ Certificate saved to: ") + path));
    ASSERT_TRUE(waitUntil([&] { return !dialogs.alerts.isEmpty(); }));
    EXPECT_EQ(dialogs.alerts[0].messageText, "Certificate Exported Successfully");
    EXPECT_EQ(
        dialogs.alerts[0].informativeText,
        "The certificate has been saved to:\n" + path +
            "\n\nNext steps:\n1. Open Keychain Access\n2. Import the certificate\n3. Set trust to 'Always "
            "Trust'\n\nClick 'Installation Instructions' button for detailed steps.");
}

TEST_F(CertificateActionsTest, ACancelledPanelWritesLogsAndShowsNothing) {
    dialogs.saveAnswer = std::nullopt;
    actions.perform(SetupMenuCommand::exportPEM);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.savePanels.size(), 1);
    EXPECT_TRUE(dialogs.alerts.isEmpty());
    EXPECT_TRUE(logged().filter("Certificate").isEmpty());
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

TEST_F(CertificateActionsTest, AFailedWriteWarnsWithTheError) {
    dialogs.saveAnswer = folder.filePath("missing/folder/ca.pem");
    actions.perform(SetupMenuCommand::exportPEM);
    ASSERT_TRUE(waitUntil([&] { return !dialogs.alerts.isEmpty(); }));
    EXPECT_EQ(dialogs.alerts[0].messageText, "Failed to Save Certificate");
    EXPECT_TRUE(dialogs.alerts[0].informativeText.startsWith("Error: "));
    EXPECT_FALSE(logged().filter(QString::fromUtf8("❌ Failed to save certificate: ")).isEmpty());
}

TEST_F(CertificateActionsTest, InformationalCommandsChangeNothing) {
    actions.perform(SetupMenuCommand::iosPhysicalDevices);
    actions.perform(SetupMenuCommand::resetOstrevoCA);
    actions.perform(SetupMenuCommand::androidExportDER);
    actions.perform(SetupMenuCommand::exportAndroidDER);
    ASSERT_EQ(dialogs.alerts.size(), 2);
    EXPECT_EQ(dialogs.alerts[0].messageText, "Physical iOS Device");
    EXPECT_TRUE(dialogs.alerts[0].informativeText.endsWith("(9191)."));
    EXPECT_EQ(dialogs.alerts[1].messageText, "Reset CA Trust");
    EXPECT_TRUE(dialogs.alerts[1].informativeText.endsWith(QString::fromUtf8(
        "\n\nFor simulator-only testing, delete the cert from the simulator’s trust settings.")));
    EXPECT_TRUE(dialogs.savePanels.isEmpty());
    EXPECT_TRUE(runner->runs().empty());
}

TEST_F(CertificateActionsTest, SimulatorInstallRunsTheToolOnAPrivateFileAndRecordsTrust) {
    QStringList announced;
    QObject receiver;
    QObject::connect(&events, &CaTrustEvents::simulatorTrustsCA, &receiver,
                     [&](const QString& trusted) { announced.append(trusted); });
    scriptSimulator(udid, FakeProcessRunner::ok());
    actions.perform(SetupMenuCommand::iosSimulators);
    ASSERT_TRUE(waitUntil([&] { return installDone() && !announced.isEmpty(); }));
    EXPECT_EQ(announced, QStringList{udid});
    EXPECT_EQ(statuses,
              (QStringList{"Installing certificate in booted simulator...",
                           QString::fromUtf8("✅ Installed and trusted in Simulator automatically.")}));
    const auto runs = runner->runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].arguments, (QStringList{"simctl", "list", "devices", "booted", "-j"}));
    EXPECT_EQ(runs[1].path, "/usr/bin/xcrun");
    ASSERT_EQ(runs[1].arguments.size(), 5);
    EXPECT_EQ(runs[1].arguments.mid(0, 4), (QStringList{"simctl", "keychain", udid, "add-root-cert"}));
    const QString derPath = runs[1].arguments[4];
    EXPECT_EQ(QFileInfo(derPath).fileName(), QStringLiteral("quenloft-ca-%1.der").arg(udid));
    EXPECT_EQ(seenBytes, QByteArray::fromHex("01020304"));
    EXPECT_EQ(seenFolderMode, 0700);
    EXPECT_FALSE(QFile::exists(derPath));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(derPath).path()));
    EXPECT_TRUE(Platform::UserDefaults::standard()
                    .value(CaTrust::trustedSimulatorsKey)
                    .toStringList()
                    .contains(udid));
}

TEST_F(CertificateActionsTest, SimulatorFailuresEndWithTheirStatus) {
    struct Case {
        const char* name;
        QString pem;
        QString listedUdid;
        ProcessResult install;
        QString status;
        size_t runs;
    };
    ProcessResult emptyError = FakeProcessRunner::failed(2);
    ProcessResult withError = FakeProcessRunner::failed(2);
    withError.standardError = "\n  Invalid device state \n";
    const Case cases[] = {
        {"no certificate block", "not a certificate", udid, FakeProcessRunner::ok(),
         "Failed: Could not parse PEM certificate.", 0},
        {"no booted simulator", caPem, "", FakeProcessRunner::ok(),
         "No booted iOS simulator found. Start Simulator and try again.", 1},
        {"a UDID that is not one", caPem, "../../etc/passwd-0000-0000-0000-00000000", FakeProcessRunner::ok(),
         "No booted iOS simulator found. Start Simulator and try again.", 1},
        {"tool fails silently", caPem, udid, emptyError, "Failed: Unknown error", 2},
        {"tool explains", caPem, udid, withError, "Failed: Invalid device state", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner = std::make_shared<FakeProcessRunner>();
        setProcessRunner(runner);
        statuses.clear();
        ca = c.pem;
        scriptSimulator(c.listedUdid, c.install);
        if (c.listedUdid.isEmpty()) {
            runner->setAnswer([](const QStringList&) {
                return FakeProcessRunner::ok(
                    R"({"devices":{"com.apple.CoreSimulator.SimRuntime.iOS-17-0":[]}})");
            });
        }
        actions.perform(SetupMenuCommand::iosSimulators);
        ASSERT_TRUE(waitUntil([&] { return installDone(); }));
        EXPECT_EQ(statuses.last(), c.status);
        const auto runs = runner->runs();
        EXPECT_EQ(runs.size(), c.runs);
        if (runs.size() == 2) {
            EXPECT_FALSE(QFile::exists(runs[1].arguments.value(4)));
        }
    }
    EXPECT_TRUE(
        Platform::UserDefaults::standard().value(CaTrust::trustedSimulatorsKey).toStringList().isEmpty());
}

TEST_F(CertificateActionsTest, ASecondInstallWhileOneRunsStartsNothing) {
    QSemaphore release;
    runner->setAnswer([&release](const QStringList& arguments) {
        if (arguments.value(1) == "list") {
            return FakeProcessRunner::ok(QString::fromUtf8(simulatorListing(udid)));
        }
        release.acquire();
        return FakeProcessRunner::ok();
    });
    actions.installCAInBootedSimulator(ca);
    ASSERT_TRUE(waitUntil([&] { return runner->runs().size() == 2; }));
    actions.installCAInBootedSimulator(ca);
    release.release();
    ASSERT_TRUE(waitUntil([&] { return installDone(); }));
    waitForBackgroundWork();
    EXPECT_EQ(runner->runs().size(), 2u);
    EXPECT_EQ(statuses.size(), 2);
}

} // namespace
