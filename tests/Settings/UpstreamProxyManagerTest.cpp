#include "FakeSecretStore.h"

#include "Settings/UpstreamProxyManager.h"

#include "FakeCore.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace {

int fileMode(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return -1;
    }
    return int(info.st_mode & 0777);
}

std::vector<std::optional<std::string>> upstreamCalls() {
    std::vector<std::optional<std::string>> out;
    for (const FakeCore::Call& call : FakeCore::instance().callsTo("ostrevo_set_upstream_proxy")) {
        out.push_back(call.args.at(0));
    }
    return out;
}

class UpstreamProxyManagerTest : public ::testing::Test {
protected:
    std::unique_ptr<UpstreamProxyManager> make(std::shared_ptr<SecretStore> store) {
        auto manager = std::make_unique<UpstreamProxyManager>(path, std::move(store));
        EXPECT_TRUE(waitUntil([&] { return manager->isSecretStoreSettled(); }));
        return manager;
    }

    TempFolder folder;
    QString path = folder.filePath(QStringLiteral("upstream_proxy.json"));
    std::shared_ptr<FakeSecretStore> noKeyring = std::make_shared<FakeSecretStore>(false);
};

TEST_F(UpstreamProxyManagerTest, FirstRunGivesDefaultsTellsTheCoreNoneAndWritesNoFile) {
    auto manager = make(noKeyring);
    EXPECT_EQ(manager->config(), UpstreamProxyConfig{});
    EXPECT_EQ(upstreamCalls(), std::vector<std::optional<std::string>>{std::nullopt});
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(UpstreamProxyManagerTest, EveryKeystrokeWritesTheFileAndTellsTheCore) {
    auto manager = make(noKeyring);
    UpstreamProxyConfig config = manager->config();
    config.enabled = true;
    config.username = QStringLiteral("ann");
    config.password = QStringLiteral("pw");
    manager->setConfig(config);
    ASSERT_EQ(upstreamCalls().back(), std::nullopt); // no host yet
    const size_t before = upstreamCalls().size();
    for (const QString& typed :
         {QStringLiteral("p"), QStringLiteral("pr"), QStringLiteral("pro"), QStringLiteral("prox")}) {
        config.host = typed;
        manager->setConfig(config);
        EXPECT_EQ(readFile(path), config.toJson());
    }
    auto calls = upstreamCalls();
    ASSERT_EQ(calls.size(), before + 4);
    EXPECT_EQ(calls.back(),
              std::optional<std::string>(
                  R"({"enabled":true,"host":"prox","port":8080,"username":"ann","password":"pw",)"
                  R"("bypassHosts":"localhost, 127.0.0.1, ::1"})"));
    EXPECT_EQ(calls.at(before),
              std::optional<std::string>(config.toJson().replace("prox", "p").toStdString()));
    EXPECT_EQ(fileMode(path), 0600);
}

TEST_F(UpstreamProxyManagerTest, SettingsTheCoreCannotUseGiveNullButAreStoredAsTyped) {
    struct Case {
        const char* name;
        bool enabled;
        QString host;
        qint64 port;
    };
    const Case cases[] = {
        {"disabled with a host", false, QStringLiteral("proxy.corp"), 8080},
        {"blank host", true, QStringLiteral("  \t"), 8080},
        {"port zero", true, QStringLiteral("proxy.corp"), 0},
        {"negative port", true, QStringLiteral("proxy.corp"), -3},
        {"port above 65535", true, QStringLiteral("proxy.corp"), 70000},
    };
    auto manager = make(noKeyring);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpstreamProxyConfig config;
        config.enabled = c.enabled;
        config.host = c.host;
        config.port = c.port;
        manager->setConfig(config);
        EXPECT_EQ(upstreamCalls().back(), std::nullopt);
        EXPECT_EQ(UpstreamProxyConfig::fromJson(readFile(path)), std::optional<UpstreamProxyConfig>(config));
    }
}

TEST_F(UpstreamProxyManagerTest, AStoredFileThatIsNotExactlyRightGivesDefaultsAndStaysUntouched) {
    const QByteArray files[] = {
        R"({"enabled":true,"host":"h","port":"8080","username":"","password":"","bypassHosts":""})",
        R"({"enabled":true,"host":"h","port":8080,"username":"","password":""})",
        R"({"enabled":1,"host":"h","port":8080,"username":"","password":"","bypassHosts":""})",
        R"({"enabled":true,"host":"h","port":80.5,"username":"","password":"","bypassHosts":""})",
        "not json",
    };
    for (const QByteArray& contents : files) {
        SCOPED_TRACE(contents.toStdString());
        FakeCore::instance().reset();
        ASSERT_TRUE(writeFile(path, contents));
        auto manager = make(noKeyring);
        EXPECT_EQ(manager->config(), UpstreamProxyConfig{});
        EXPECT_EQ(upstreamCalls(), std::vector<std::optional<std::string>>{std::nullopt});
        EXPECT_EQ(readFile(path), contents);
    }
}

TEST_F(UpstreamProxyManagerTest, APasswordInTheFileMovesToTheKeyringAndTheFileIsTightened) {
    UpstreamProxyConfig stored;
    stored.enabled = true;
    stored.host = QStringLiteral("127.0.0.1");
    stored.port = 3128;
    stored.username = QStringLiteral("ann");
    stored.password = QStringLiteral("s3cret");
    ASSERT_TRUE(writeFile(path, stored.toJson()));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    auto keyring = std::make_shared<FakeSecretStore>(true);

    auto manager = make(keyring);

    EXPECT_EQ(manager->config(), stored);
    EXPECT_EQ(keyring->item(QStringLiteral("upstream-proxy")),
              std::optional<QString>(QStringLiteral("s3cret")));
    UpstreamProxyConfig onDisk = stored;
    onDisk.password.clear();
    EXPECT_EQ(readFile(path), onDisk.toJson());
    EXPECT_FALSE(readFile(path).contains("s3cret"));
    EXPECT_EQ(fileMode(path), 0600);
    // The core still gets the credential.
    EXPECT_EQ(upstreamCalls(), std::vector<std::optional<std::string>>{stored.toJson().toStdString()});

    // A new password typed later goes to the keyring, never to the file.
    UpstreamProxyConfig changed = stored;
    changed.password = QStringLiteral("n3w");
    manager->setConfig(changed);
    manager.reset(); // drains the keyring writes
    EXPECT_FALSE(readFile(path).contains("n3w"));
    EXPECT_EQ(keyring->item(QStringLiteral("upstream-proxy")), std::optional<QString>(QStringLiteral("n3w")));

    // The next run reads it back from the keyring; the core has the stored rest of it before that.
    FakeCore::instance().reset();
    auto again = make(keyring);
    EXPECT_EQ(again->config(), changed);
    UpstreamProxyConfig withoutPassword = changed;
    withoutPassword.password.clear();
    EXPECT_EQ(upstreamCalls(), (std::vector<std::optional<std::string>>{
                                   withoutPassword.toJson().toStdString(), changed.toJson().toStdString()}));
}

// Start-up never waits for the keyring: the core has the stored upstream before the keyring answers, an edit
// made meanwhile reaches it at once, and the keyring's work lands afterwards.
TEST_F(UpstreamProxyManagerTest, TheCoreGetsTheStoredUpstreamBeforeTheKeyringAnswers) {
    UpstreamProxyConfig full;
    full.enabled = true;
    full.host = QStringLiteral("proxy.corp");
    full.port = 3128;
    full.username = QStringLiteral("ann");
    full.password = QStringLiteral("s3cret");
    UpstreamProxyConfig withoutPassword = full;
    withoutPassword.password.clear();
    const struct {
        const char* where;
        UpstreamProxyConfig inFile;
        std::optional<QString> inKeyring;
        UpstreamProxyConfig atOnce;
    } cases[] = {
        {"password in the file, moved to the keyring", full, std::nullopt, full},
        {"password in the keyring", withoutPassword, QStringLiteral("s3cret"), withoutPassword},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        FakeCore::instance().reset();
        ASSERT_TRUE(writeFile(path, c.inFile.toJson()));
        auto keyring = std::make_shared<FakeSecretStore>(true);
        if (c.inKeyring) {
            keyring->setItem(QStringLiteral("upstream-proxy"), *c.inKeyring);
        }
        keyring->hold();
        auto manager = std::make_unique<UpstreamProxyManager>(path, keyring);
        EXPECT_EQ(upstreamCalls(),
                  std::vector<std::optional<std::string>>{c.atOnce.toJson().toStdString()});
        EXPECT_FALSE(manager->isSecretStoreSettled());

        UpstreamProxyConfig edited = c.atOnce;
        edited.port = 3129;
        manager->setConfig(edited);
        EXPECT_EQ(upstreamCalls().back(), std::optional<std::string>(edited.toJson().toStdString()));

        keyring->release();
        ASSERT_TRUE(waitUntil([&] { return manager->isSecretStoreSettled(); }));
        manager.reset(); // drains the keyring writes
        EXPECT_EQ(keyring->item(QStringLiteral("upstream-proxy")), std::optional<QString>(full.password));
        UpstreamProxyConfig onDisk = edited;
        onDisk.password.clear();
        EXPECT_EQ(readFile(path), onDisk.toJson()) << "the password lives in the keyring only";
    }
}

TEST_F(UpstreamProxyManagerTest, APasswordTheKeyringRefusesIsKeptInTheFile) {
    auto keyring = std::make_shared<FakeSecretStore>(true);
    auto manager = make(keyring);
    ASSERT_TRUE(manager->keepsPasswordInSecretStore());
    keyring->setRefusesWrites(true);
    UpstreamProxyConfig config = manager->config();
    config.password = QStringLiteral("pw");
    manager->setConfig(config);
    ASSERT_TRUE(waitUntil([&] { return !manager->keepsPasswordInSecretStore(); }));
    EXPECT_EQ(readFile(path), config.toJson());
    EXPECT_EQ(fileMode(path), 0600);

    // A password found in the file that the keyring will not take stays there too.
    manager.reset();
    auto again = make(keyring);
    EXPECT_EQ(again->config(), config);
    EXPECT_FALSE(again->keepsPasswordInSecretStore());
    EXPECT_EQ(readFile(path), config.toJson());
}

// A quit while the keyring shows a prompt (or hangs on the bus) goes ahead; the password typed last is in the
// owner-only file until the keyring takes it, so the next run has it whatever the prompt's answer.
TEST_F(UpstreamProxyManagerTest, QuitDoesNotWaitForAKeyringPromptAndThePasswordStays) {
    UpstreamProxyConfig stored;
    stored.enabled = true;
    stored.host = QStringLiteral("proxy.corp");
    stored.username = QStringLiteral("ann");
    ASSERT_TRUE(writeFile(path, stored.toJson()));
    auto keyring = std::make_shared<FakeSecretStore>(true);
    keyring->setItem(QStringLiteral("upstream-proxy"), QStringLiteral("old"));
    auto manager = make(keyring);
    ASSERT_EQ(manager->config().password, QStringLiteral("old"));

    keyring->hold();
    UpstreamProxyConfig typed = manager->config();
    typed.password = QStringLiteral("n3w");
    manager->setConfig(typed);

    // Should the quit wait for the prompt, only this releases it; it must not be needed.
    std::mutex mutex;
    std::condition_variable quitEnded;
    bool ended = false;
    bool releasedForTheQuit = false;
    std::thread prompt([&] {
        std::unique_lock lock(mutex);
        if (!quitEnded.wait_for(lock, std::chrono::seconds(20), [&] { return ended; })) {
            releasedForTheQuit = true;
            keyring->release();
        }
    });
    manager.reset();
    {
        std::lock_guard lock(mutex);
        ended = true;
    }
    quitEnded.notify_all();
    prompt.join();
    EXPECT_FALSE(releasedForTheQuit) << "the quit waited for the keyring";
    EXPECT_EQ(keyring->item(QStringLiteral("upstream-proxy")), std::optional<QString>(QStringLiteral("old")));
    EXPECT_EQ(readFile(path), typed.toJson());
    EXPECT_EQ(fileMode(path), 0600);

    // The prompt is answered after the quit; the next run has the new password either way.
    keyring->release();
    auto again = make(keyring);
    EXPECT_EQ(again->config(), typed);
    again.reset();
    EXPECT_EQ(keyring->item(QStringLiteral("upstream-proxy")), std::optional<QString>(QStringLiteral("n3w")));
    EXPECT_FALSE(readFile(path).contains("n3w")) << "the keyring holds it now";
}

TEST_F(UpstreamProxyManagerTest, WithoutAKeyringThePasswordStaysInTheOwnerOnlyFile) {
    UpstreamProxyConfig stored;
    stored.password = QStringLiteral("s3cret");
    ASSERT_TRUE(writeFile(path, stored.toJson()));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    auto manager = make(noKeyring);
    EXPECT_EQ(manager->config(), stored);
    EXPECT_EQ(readFile(path), stored.toJson());
    EXPECT_EQ(fileMode(path), 0600);
}

TEST_F(UpstreamProxyManagerTest, JsonKeepsLargePortsExactly) {
    UpstreamProxyConfig config;
    config.port = INT64_MAX;
    EXPECT_TRUE(config.toJson().contains("\"port\":9223372036854775807"));
    EXPECT_EQ(UpstreamProxyConfig::fromJson(config.toJson()), std::optional<UpstreamProxyConfig>(config));
}

} // namespace
