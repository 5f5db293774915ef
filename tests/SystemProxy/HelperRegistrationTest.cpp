#include "FakePlatform.h"
#include "Platform/UserDefaults.h"
#include "SystemProxy/HelperToolManager.h"
#include "TestSupport.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <sys/time.h>

namespace {

QStringList logLines;
void captureLog(QtMsgType, const QMessageLogContext&, const QString& message) {
    logLines << message;
}

class FakeRegistrar : public HelperRegistrar {
public:
    int currentStatus = notRegistered;
    int statusAfterRegister = enabled;
    std::optional<Error> registerError;
    bool unregisterAnswers = true;
    QStringList calls;
    QString bundle;
    QString executable;

    int status() override { return currentStatus; }
    std::optional<Error> registerService() override {
        calls << "register";
        if (!registerError) {
            currentStatus = statusAfterRegister;
        }
        return registerError;
    }
    void unregisterService(std::function<void(std::optional<QString>)> completion) override {
        calls << "unregister";
        if (unregisterAnswers) {
            completion(std::nullopt);
        }
    }
    void openLoginItems() override { calls << "openLoginItems"; }
    QString bundlePath() const override { return bundle; }
    std::optional<QString> bundleVersion() const override { return std::nullopt; }
    QString helperExecutablePath() const override { return executable; }
};

class ProbeTransport : public HelperTransport {
public:
    HelperReply reply{HelperReply::Kind::connectionError, false, "XPC: Connection error: refused"};
    QStringList operations;
    HelperReply send(const QByteArray& body) override {
        operations << QJsonDocument::fromJson(body).object().value("operation").toString();
        return reply;
    }
};

// A bundle folder with the daemon's property list and a helper of 1234 bytes dated 1700000000.
class HelperRegistration : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::UserDefaults::standard().clearAll();
        QDir(folder.path()).mkpath("Library/LaunchDaemons");
        QFile plist(folder.filePath(QStringLiteral("Library/LaunchDaemons/") +
                                    HelperToolManager::helperDaemonPlistFileName));
        ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
        registrar->bundle = folder.path();
        registrar->executable = folder.filePath("ostrevo-helper");
        QFile helper(registrar->executable);
        ASSERT_TRUE(helper.open(QIODevice::WriteOnly));
        helper.write(QByteArray(1234, 'x'));
        helper.close();
        const timeval times[2] = {{1700000000, 0}, {1700000000, 0}};
        ASSERT_EQ(::utimes(QFile::encodeName(registrar->executable).constData(), times), 0);
        manager.setRegistrar(registrar);
        manager.setTransport(transport);
        manager.setClock([this] { return now; });
        manager.setPause([this](int ms) {
            pauses << ms;
            now += ms / 1000.0;
        });
        logLines.clear();
        previous = qInstallMessageHandler(captureLog);
    }
    void TearDown() override {
        qInstallMessageHandler(previous);
        Platform::UserDefaults::standard().clearAll();
    }
    QString savedFingerprint() {
        return Platform::UserDefaults::standard().string(HelperToolManager::fingerprintKey);
    }

    QTemporaryDir folder;
    std::shared_ptr<FakeRegistrar> registrar = std::make_shared<FakeRegistrar>();
    std::shared_ptr<ProbeTransport> transport = std::make_shared<ProbeTransport>();
    HelperToolManager manager{testSettings()};
    double now = 1800000000.0;
    QList<int> pauses;
    QtMessageHandler previous = nullptr;
};

} // namespace

TEST(HelperExecutableStamp, SizeAndShortestTimeAlwaysWithAFraction) {
    struct Case {
        qint64 size;
        double time;
        const char* expected;
    };
    for (const Case& c : {Case{1234, 1700000000.0, "1234_1700000000.0"}, Case{0, 0.0, "0_0.0"},
                          Case{5, 1700000000.25, "5_1700000000.25"}, Case{7, 0.1, "7_0.1"},
                          Case{9, 1700000000.123456, "9_1700000000.123456"}}) {
        EXPECT_EQ(HelperToolManager::executableStamp(c.size, c.time), c.expected) << c.expected;
    }
}

TEST_F(HelperRegistration, FingerprintJoinsResolvedPathVersionAndStamp) {
    registrar->bundle = "/opt/app";
    EXPECT_EQ(manager.registrationFingerprint(), "/opt/app|0|1234_1700000000.0");

    registrar->executable = folder.filePath("missing");
    EXPECT_EQ(manager.registrationFingerprint(), "/opt/app|0|noexe");

    // A bundle reached through a symbolic link counts as where it really is.
    const QString link = folder.filePath("link");
    ASSERT_TRUE(QFile::link(folder.path(), link));
    registrar->bundle = link;
    registrar->executable = folder.filePath("ostrevo-helper");
    EXPECT_EQ(manager.registrationFingerprint(),
              QDir(folder.path()).canonicalPath() + "|0|1234_1700000000.0");
}

TEST_F(HelperRegistration, LoginItemsOpenAtMostOnceIn45Seconds) {
    manager.openLoginItemsThrottled(45);
    now += 10;
    manager.openLoginItemsThrottled(45);
    now += 35;
    manager.openLoginItemsThrottled(45);
    EXPECT_EQ(registrar->calls, (QStringList{"openLoginItems", "openLoginItems"}));
    EXPECT_EQ(Platform::UserDefaults::standard().value(HelperToolManager::lastOpenedLoginItemsKey).toDouble(),
              now);
    EXPECT_EQ(
        logLines.count("[HelperToolManager] Opened System Settings → Login Items — turn **Quenloft** ON "
                       "under App Background Activity so the privileged helper can run."),
        2);
}

TEST_F(HelperRegistration, RefreshRegistersAgainOnlyWhenTheBuildMayDiffer) {
    const QString changed = "[HelperToolManager] Helper registration fingerprint changed — refreshing "
                            "SMAppService (old helper would not match this build).";
    const QString unsaved =
        "[HelperToolManager] SMAppService enabled but no saved fingerprint — rebinding to "
        "this app (avoids a stale helper from an older install path).";
    struct Case {
        const char* name;
        std::optional<QString> saved; // empty text stands for this build's fingerprint
        int status;
        QStringList calls;
        QString line;
    };
    for (const Case& c : {
             Case{"same build", QString(), HelperRegistrar::enabled, {}, {}},
             Case{"moved or rebuilt",
                  QString("/elsewhere|0|1_1.0"),
                  HelperRegistrar::enabled,
                  {"unregister", "register"},
                  changed},
             Case{"fresh install", std::nullopt, HelperRegistrar::notRegistered, {}, {}},
             Case{"enabled, never saved",
                  std::nullopt,
                  HelperRegistrar::enabled,
                  {"unregister", "register"},
                  unsaved},
         }) {
        Platform::UserDefaults::standard().clearAll();
        if (c.saved) {
            Platform::UserDefaults::standard().setValue(HelperToolManager::fingerprintKey,
                                                        c.saved->isEmpty() ? manager.registrationFingerprint()
                                                                           : *c.saved);
        }
        registrar->currentStatus = c.status;
        registrar->calls.clear();
        logLines.clear();
        pauses.clear();
        manager.refreshRegistrationIfNeeded();
        EXPECT_EQ(registrar->calls, c.calls) << c.name;
        if (c.line.isEmpty()) {
            EXPECT_TRUE(logLines.isEmpty()) << c.name << ": " << logLines.join('\n').toStdString();
            continue;
        }
        EXPECT_EQ(logLines.value(0), c.line) << c.name;
        EXPECT_TRUE(pauses.contains(600)) << c.name;
        EXPECT_EQ(savedFingerprint(), manager.registrationFingerprint()) << c.name;
        EXPECT_TRUE(logLines.contains("[HelperToolManager] Registered SMAppService helper for current build "
                                      "(fingerprint saved). You may need to confirm Login Items once if "
                                      "macOS asks."))
            << c.name;
    }
}

TEST_F(HelperRegistration, AnUnregisterThatNeverAnswersGivesUpAfter25Seconds) {
    Platform::UserDefaults::standard().setValue(HelperToolManager::fingerprintKey, "/old|0|noexe");
    registrar->currentStatus = HelperRegistrar::enabled;
    registrar->unregisterAnswers = false;
    registrar->registerError = HelperRegistrar::Error{5, "denied"};
    const double start = now;
    manager.refreshRegistrationIfNeeded();
    EXPECT_GE(now - start, 25.0);
    EXPECT_TRUE(
        logLines.contains("[HelperToolManager] Unregister timed out after 25s — continuing (helper may "
                          "still refresh on next launch)."));
    EXPECT_TRUE(logLines.contains(
        "[HelperToolManager] Re-register after refresh failed: denied — will retry on next launch."));
    EXPECT_EQ(savedFingerprint(), "/old|0|noexe");
}

TEST_F(HelperRegistration, InstallRegistersAndOpensLoginItemsWhileApprovalIsPending) {
    registrar->statusAfterRegister = HelperRegistrar::requiresApproval;
    manager.install();
    EXPECT_EQ(registrar->calls, (QStringList{"register", "openLoginItems"}));
    EXPECT_EQ(savedFingerprint(), manager.registrationFingerprint());
    EXPECT_FALSE(manager.isHelperToolInstalled());

    // Still awaiting approval at the next install: opened again, without throttling.
    registrar->calls.clear();
    manager.install();
    EXPECT_EQ(registrar->calls, (QStringList{"openLoginItems"}));

    registrar->currentStatus = HelperRegistrar::notRegistered;
    registrar->registerError = HelperRegistrar::Error{22, "invalid"};
    Platform::UserDefaults::standard().clearAll();
    manager.install();
    EXPECT_TRUE(logLines.contains("Failed to register helper: invalid"));
    EXPECT_TRUE(savedFingerprint().isEmpty());

    registrar->calls.clear();
    registrar->registerError = HelperRegistrar::Error{1, "operation not permitted"};
    manager.install();
    EXPECT_EQ(registrar->calls, (QStringList{"register", "openLoginItems"}));
}

TEST_F(HelperRegistration, WaitPollsUntilTheDeadlineWhileNotRegistered) {
    registrar->currentStatus = HelperRegistrar::notRegistered;
    manager.waitUntilHelperRunnable(45);
    EXPECT_FALSE(manager.helperXPCReachableAfterLaunchWait());
    EXPECT_EQ(pauses, QList<int>(45, 1000));
    EXPECT_EQ(logLines.count("[HelperToolManager] SMAppService.notRegistered — waiting after register…"), 45);
    EXPECT_EQ(logLines.last(),
              "[HelperToolManager] waitUntilHelperRunnable finished without XPC after 45 polls "
              "(45.0s). bundle=" +
                  folder.path() + " SMAppService=notRegistered");
    EXPECT_TRUE(transport->operations.isEmpty());
}

TEST_F(HelperRegistration, WaitEndsWhenTheProbeIsAnswered) {
    registrar->currentStatus = HelperRegistrar::enabled;
    // A probe that times out still counts as answered: the helper took the connection.
    transport->reply = {HelperReply::Kind::timedOut, false,
                        "XPC: Connection error: timed out after 12s (helper did not reply)"};
    manager.waitUntilHelperRunnable(45);
    EXPECT_TRUE(manager.helperXPCReachableAfterLaunchWait());
    EXPECT_TRUE(manager.isHelperToolInstalled());
    EXPECT_EQ(transport->operations, QStringList{"probe"});
    EXPECT_EQ(pauses, QList<int>{800});
    EXPECT_EQ(savedFingerprint(), manager.registrationFingerprint());
}

TEST_F(HelperRegistration, WaitRetriesAnUnansweredProbeThenStopsAtApproval) {
    registrar->currentStatus = HelperRegistrar::enabled;
    manager.waitUntilHelperRunnable(45);
    // Connection refused: plain and privileged tries, 0.9 s, both again, then a 1 s pause per poll.
    EXPECT_EQ(transport->operations.size() % 4, 0);
    EXPECT_EQ(pauses.mid(0, 3), (QList<int>{800, 900, 1000}));
    EXPECT_FALSE(manager.helperXPCReachableAfterLaunchWait());

    registrar->currentStatus = HelperRegistrar::requiresApproval;
    registrar->calls.clear();
    pauses.clear();
    manager.waitUntilHelperRunnable(45);
    EXPECT_EQ(registrar->calls, QStringList{"openLoginItems"});
    EXPECT_TRUE(pauses.isEmpty());
}

TEST_F(HelperRegistration, WaitWithoutThePropertyListReturnsAtOnce) {
    QFile::remove(folder.filePath(QStringLiteral("Library/LaunchDaemons/") +
                                  HelperToolManager::helperDaemonPlistFileName));
    manager.waitUntilHelperRunnable(45);
    EXPECT_EQ(logLines,
              QStringList{"[HelperToolManager] Embedded LaunchDaemon plist missing at " + folder.path() +
                          "/Contents/Library/LaunchDaemons/com.tirrowel.OstrevoApp.HelperTool.plist "
                          "(expected Xcode Copy Files → Contents/Library/LaunchDaemons)"});
    EXPECT_TRUE(pauses.isEmpty());
}

TEST(LocalHelperRegistrar, RegisterStartsTheHelperBesideTheAppAndTheWaitReachesIt) {
    Platform::UserDefaults::standard().clearAll();
    const QString bundle = QCoreApplication::applicationDirPath() + "/../OstrevoApp";
    ASSERT_TRUE(QFile::exists(bundle + "/ostrevo-helper"));
    QTemporaryDir sockets;
    const QString socketPath = sockets.filePath("helper.sock");
    auto registrar = std::make_shared<LocalHelperRegistrar>(bundle, socketPath);
    EXPECT_EQ(registrar->status(), HelperRegistrar::notRegistered);

    HelperToolManager manager{testSettings()};
    manager.setRegistrar(registrar);
    manager.setTransport(std::make_shared<LocalSocketTransport>(socketPath));
    manager.install();
    ASSERT_TRUE(waitUntil([&] { return registrar->status() == HelperRegistrar::enabled; }));
    manager.waitUntilHelperRunnable(45);
    EXPECT_TRUE(manager.helperXPCReachableAfterLaunchWait());
    EXPECT_TRUE(manager.isHelperToolInstalled());
    EXPECT_EQ(Platform::UserDefaults::standard().string(HelperToolManager::fingerprintKey),
              manager.registrationFingerprint());

    bool unregistered = false;
    registrar->unregisterService([&](std::optional<QString> error) { unregistered = !error; });
    EXPECT_TRUE(unregistered);
    EXPECT_EQ(registrar->status(), HelperRegistrar::notRegistered);
    Platform::UserDefaults::standard().clearAll();
}

TEST(LocalHelperRegistrar, WithoutTheHelperExecutableItIsNotFound) {
    QTemporaryDir bundle;
    LocalHelperRegistrar registrar(bundle.path(), bundle.filePath("helper.sock"));
    EXPECT_EQ(registrar.status(), HelperRegistrar::notFound);
    EXPECT_TRUE(registrar.registerService().has_value());
}
