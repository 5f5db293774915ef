#include "Certificates/CaTrustProbes.h"
#include "Certificates/CaTrustEvents.h"

#include "FakeProcessRunner.h"
#include "TestCertificates.h"

#include "FakeFileDialogs.h"
#include "FakePlatform.h"
#include "Platform/FileDialogs.h"
#include "Platform/UserDefaults.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

class CaTrustProbesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::UserDefaults::standard().clearAll();
        runner = std::make_shared<FakeProcessRunner>();
        setProcessRunner(runner);
        dialogs = std::make_unique<FakeFileDialogs>();
        dialogs->onAlert = [this](const Platform::AlertOptions& alert) {
            log.append("alert: " + alert.messageText);
        };
        context = std::make_unique<QObject>();
        QObject::connect(&events, &CaTrustEvents::simulatorTrustsCA, context.get(),
                         [this](const QString& udid) { log.append("installed: " + udid); });
        QObject::connect(&events, &CaTrustEvents::deviceTookCA, context.get(),
                         [this](const QString& kind) { log.append("signal: " + kind); });
    }
    void TearDown() override {
        waitForBackgroundWork();
        QCoreApplication::sendPostedEvents();
        context.reset();
        setProcessRunner(nullptr);
    }

    static QVariant stored(const char* key) { return Platform::UserDefaults::standard().value(key); }

    std::shared_ptr<FakeProcessRunner> runner;
    std::unique_ptr<FakeFileDialogs> dialogs;
    CaTrustEvents events{testSettings()};
    std::unique_ptr<QObject> context;
    QStringList log;
};

TEST_F(CaTrustProbesTest, TrustedSimulatorsStaySortedUniqueAndEachMarkIsAnnounced) {
    markSimulatorCATrusted("  B-UDID \n", events);
    markSimulatorCATrusted("A-UDID", events);
    markSimulatorCATrusted("B-UDID", events);
    markSimulatorCATrusted("   ", events);
    EXPECT_EQ(stored(CaTrust::trustedSimulatorsKey).toStringList(), (QStringList{"A-UDID", "B-UDID"}));
    EXPECT_EQ(log, (QStringList{"installed: B-UDID", "installed: A-UDID", "installed: B-UDID"}));

    // From a worker the mark is stored at once and announced on the main thread.
    // A thread joined here, which ThreadSanitizer sees end (it cannot see a Qt pool's wait).
    std::thread([this] { markSimulatorCATrusted("0-FIRST", events); }).join();
    EXPECT_EQ(stored(CaTrust::trustedSimulatorsKey).toStringList(),
              (QStringList{"0-FIRST", "A-UDID", "B-UDID"}));
    EXPECT_TRUE(waitUntil([&] { return log.size() == 4; }));
    EXPECT_EQ(log.value(3), "installed: 0-FIRST");
}

TEST_F(CaTrustProbesTest, SimulatorProbeComparesCertificatesNotNames) {
    const QString current = makeTestCaPem(CaTrust::caCommonName);
    const QString older = makeTestCaPem(CaTrust::caCommonName);
    ASSERT_FALSE(current.isEmpty());
    ASSERT_NE(derOfPem(current), derOfPem(older));
    const QByteArray der = derOfPem(current);

    EXPECT_FALSE(simulatorHasCA(" 1234567 ", der));
    EXPECT_TRUE(runner->runs().empty()) << "a UDID under 8 characters runs nothing";

    struct Case {
        const char* name;
        ProcessResult answer;
        bool expected;
    };
    const Case cases[] = {
        {"the second of two blocks is the CA", FakeProcessRunner::ok("noise\n" + older + current), true},
        {"only an older CA of that name", FakeProcessRunner::ok(older), false},
        {"tool failed", FakeProcessRunner::failed(), false},
        {"time-out", FakeProcessRunner::failed(-1), false},
        {"nothing printed", FakeProcessRunner::ok(" \n"), false},
        {"no readable block", FakeProcessRunner::ok("-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runner->setAnswer([&c](const QStringList&) { return c.answer; });
        EXPECT_EQ(simulatorHasCA(" ABCD-1234-EF \n", der), c.expected);
    }
    const auto runs = runner->runs();
    ASSERT_EQ(runs.size(), std::size(cases));
    EXPECT_EQ(runs.at(0).path, "/usr/bin/xcrun");
    EXPECT_EQ(runs.at(0).arguments, (QStringList{"simctl", "spawn", "ABCD-1234-EF", "security",
                                                 "find-certificate", "-c", "Quenloft CA", "-a", "-p"}));
    EXPECT_GT(runs.at(0).timeLimitMs, 0) << "the probe never waits without a limit";
}

TEST_F(CaTrustProbesTest, SignalsStoreFlagTimeAndAnnounceTheirKind) {
    EXPECT_EQ(iosProfileFetchedAtMs(testSettings()), std::nullopt);
    EXPECT_EQ(androidDERExportedAtMs(testSettings()), std::nullopt);
    const quint64 before = quint64(QDateTime::currentMSecsSinceEpoch());
    signalIOSProfileFetched(events);
    signalAndroidDERExported(events);
    const quint64 after = quint64(QDateTime::currentMSecsSinceEpoch());
    EXPECT_TRUE(stored(CaTrust::iosProfileFetchedKey).toBool());
    EXPECT_TRUE(stored(CaTrust::androidDERExportedKey).toBool());
    for (const auto& read : {iosProfileFetchedAtMs(testSettings()), androidDERExportedAtMs(testSettings())}) {
        ASSERT_TRUE(read.has_value());
        EXPECT_GE(*read, before);
        EXPECT_LE(*read, after);
    }
    EXPECT_EQ(log, (QStringList{"signal: iosProfile", "signal: androidDER"}));
}

TEST_F(CaTrustProbesTest, StoredTimesReadAsNumbersOrNumericText) {
    struct Case {
        QVariant value;
        std::optional<quint64> expected;
    };
    const Case cases[] = {
        {QVariant(quint64(1718000000123)), 1718000000123},
        {QVariant(qint64(0)), 0},
        {QVariant(QStringLiteral("1234")), 1234},
        {QVariant(QStringLiteral("0")), std::nullopt},
        {QVariant(qint64(-5)), std::nullopt},
        {QVariant(QStringLiteral("soon")), std::nullopt},
        {QVariant(2.5), 2},
        {QVariant(0.5), std::nullopt},
        {QVariant(7.0), 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        Platform::UserDefaults::standard().setValue(CaTrust::iosProfileFetchedAtMsKey, c.value);
        Platform::UserDefaults::standard().setValue(CaTrust::androidDERExportedAtMsKey, c.value);
        EXPECT_EQ(iosProfileFetchedAtMs(testSettings()), c.expected);
        EXPECT_EQ(androidDERExportedAtMs(testSettings()), c.expected);
    }
}

TEST_F(CaTrustProbesTest, AndroidExportSavesDerThenSignalsBeforeItsAlert) {
    exportAndroidCA(*dialogs, "no certificate here", events);
    EXPECT_TRUE(dialogs->savePanels.isEmpty());
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts.at(0).messageText, "Could Not Convert Certificate");
    EXPECT_EQ(dialogs->alerts.at(0).informativeText,
              "The CA text is not a valid PEM certificate (expected BEGIN CERTIFICATE / END CERTIFICATE).");

    const QString pem = makeTestCaPem(CaTrust::caCommonName);
    log.clear();
    dialogs->saveAnswer = std::nullopt;
    exportAndroidCA(*dialogs, pem, events);
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(dialogs->savePanels.size(), 1);
    const auto& panel = dialogs->savePanels.at(0);
    EXPECT_EQ(panel.proposedFileName, "quenloft-ca.crt");
    EXPECT_EQ(panel.allowedFileTypes, (QStringList{"crt", "cer"}));
    EXPECT_EQ(panel.title,
              QString::fromUtf8("Save DER certificate for Android: Settings \u2192 Security \u2192 "
                                "Install CA certificate"));
    EXPECT_TRUE(log.isEmpty()) << "a cancelled panel is silent";
    EXPECT_FALSE(androidDERExportedAtMs(testSettings()).has_value());

    TempFolder folder;
    dialogs->saveAnswer = folder.filePath("phone.crt");
    exportAndroidCA(*dialogs, pem, events);
    EXPECT_TRUE(waitUntil([&] { return log.size() == 2; }));
    EXPECT_EQ(log, (QStringList{"signal: androidDER", "alert: Android CA Exported"}));
    EXPECT_EQ(readFile(folder.filePath("phone.crt")), derOfPem(pem));
    EXPECT_EQ(
        dialogs->alerts.last().informativeText,
        "Saved DER file:\n" + folder.filePath("phone.crt") +
            QString::fromUtf8("\n\nOn your phone: transfer this file, then Settings \u2192 Security \u2192 "
                              "Install CA certificate (wording varies by Android version). Wi\u2011Fi proxy "
                              "must point at this Mac."));

    log.clear();
    dialogs->saveAnswer = folder.filePath("missing-folder/phone.crt");
    exportAndroidCA(*dialogs, pem, events);
    EXPECT_TRUE(waitUntil([&] { return !log.isEmpty(); }));
    EXPECT_EQ(log, QStringList{"alert: Save Failed"}) << "no signal for a failed write";
    EXPECT_FALSE(dialogs->alerts.last().informativeText.isEmpty());
}

} // namespace
