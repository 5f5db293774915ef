#include "Settings/SecretStore.h"
#include "Settings/UpstreamProxyManager.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

constexpr const char* insideSessionVariable = "OSTREVO_TEST_IN_KEYRING_SESSION";

// The checks themselves, run inside a private session bus with a fresh keyring daemon.
void checkPasswordLivesInTheKeyring() {
    TempFolder folder;
    const QString path = folder.filePath(QStringLiteral("upstream_proxy.json"));
    UpstreamProxyConfig stored;
    stored.enabled = true;
    stored.host = QStringLiteral("proxy.example.com");
    stored.username = QStringLiteral("ann");
    stored.password = QStringLiteral("keyring-s3cret");
    ASSERT_TRUE(writeFile(path, stored.toJson()));
    std::shared_ptr<SecretStore> keyring = SecretStore::forThisDesktop();
    {
        UpstreamProxyManager manager(path, keyring);
        ASSERT_TRUE(waitUntil([&] { return manager.isSecretStoreSettled(); }, 30000));
        ASSERT_TRUE(manager.keepsPasswordInSecretStore());
        EXPECT_EQ(manager.config(), stored);
    }
    EXPECT_FALSE(readFile(path).contains("keyring-s3cret"));
    EXPECT_TRUE(readFile(path).contains(R"("password":"")"));
    EXPECT_EQ(keyring->read(QLatin1String(UpstreamProxyManager::secretItem)),
              std::optional<QString>(QStringLiteral("keyring-s3cret")));
    UpstreamProxyManager again(path, keyring);
    ASSERT_TRUE(waitUntil([&] { return again.isSecretStoreSettled(); }, 30000));
    EXPECT_EQ(again.config(), stored);
}

TEST(DesktopKeyring, ThePasswordMovesIntoARealSecretService) {
    if (qEnvironmentVariableIsSet(insideSessionVariable)) {
        checkPasswordLivesInTheKeyring();
        return;
    }
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    const QString session = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (daemon.isEmpty() || session.isEmpty()) {
        GTEST_SKIP() << "gnome-keyring-daemon or dbus-run-session is not installed";
    }
    if (!SecretStore::isBuiltWithKeyring()) {
        GTEST_SKIP() << "built without the keyring library";
    }
    // This test again, in a session bus of its own with an unlocked keyring whose files live in a temporary
    // home.
    TempFolder home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(insideSessionVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString script = QStringLiteral("printf 'ostrevo-test' | \"$1\" --unlock --components=secrets >/dev/null 2>&1; "
                                          "exec \"$2\" --gtest_filter=DesktopKeyring.*");
    child.start(session, {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                          QStringLiteral("sh"), daemon, QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
