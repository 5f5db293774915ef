// The GNOME family's proxy setting over a stand-in for GSettings: what is kept, and what reaches the desktop
// in how many changes.

#include "SystemProxy/GnomeProxyService.h"
#include "FakeCore.h"
#include "FakeNetwork.h"
#include "ManualScheduler.h"
#include "Session/ProxyManager.h"
#include "SystemProxy/GnomeSettings.h"
#include "SystemProxy/SystemProxyManager.h"

#include "Platform/UserDefaults.h"
#include "TestSupport.h"

#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// GSettings as dconf keeps them: the user's own values over the schemas' defaults; each change recorded.
class FakeGnomeSettings : public GnomeSettings {
public:
    std::optional<QString> get(const QString& schema, const QString& key) override {
        const QString name = schema + QLatin1Char(' ') + key;
        if (!defaults.contains(name)) {
            return std::nullopt;
        }
        return user.value(name, defaults.value(name));
    }
    bool set(const QList<Value>& values, QString* error) override {
        QStringList names;
        for (const Value& value : values) {
            names << value.schema.section('.', -1) + QLatin1Char(' ') + value.key;
        }
        changes << QStringLiteral("set ") + names.join(QStringLiteral(", "));
        if (locked) {
            if (error) {
                *error = QStringLiteral("locked");
            }
            return false;
        }
        for (const Value& value : values) {
            user.insert(value.schema + QLatin1Char(' ') + value.key, value.text);
        }
        return true;
    }
    void putBack(const QList<Value>& values) override {
        QStringList names;
        for (const Value& value : values) {
            names << value.schema.section('.', -1) + QLatin1Char(' ') + value.key;
        }
        changes << QStringLiteral("put back ") + names.join(QStringLiteral(", "));
        if (locked) {
            return;
        }
        for (const Value& value : values) {
            const QString name = value.schema + QLatin1Char(' ') + value.key;
            if (get(value.schema, value.key) == value.text) {
                continue;
            }
            if (defaults.value(name) == value.text) {
                user.remove(name);
            } else {
                user.insert(name, value.text);
            }
        }
    }

    QMap<QString, QString> defaults{
        {"org.gnome.system.proxy mode", "'none'"},
        {"org.gnome.system.proxy use-same-proxy", "true"},
        {"org.gnome.system.proxy ignore-hosts", "['localhost', '127.0.0.0/8', '::1']"},
        {"org.gnome.system.proxy autoconfig-url", "''"},
        {"org.gnome.system.proxy.http host", "''"},
        {"org.gnome.system.proxy.http port", "8080"},
        {"org.gnome.system.proxy.http enabled", "false"},
        {"org.gnome.system.proxy.https host", "''"},
        {"org.gnome.system.proxy.https port", "0"},
        {"org.gnome.system.proxy.ftp host", "''"},
        {"org.gnome.system.proxy.ftp port", "0"},
        {"org.gnome.system.proxy.socks host", "''"},
        {"org.gnome.system.proxy.socks port", "0"},
    };
    // The user's PAC address in auto mode and their own HTTP proxy; the HTTPS proxy never set.
    QMap<QString, QString> user{
        {"org.gnome.system.proxy mode", "'auto'"},
        {"org.gnome.system.proxy autoconfig-url", "'http://wpad.example/proxy.pac'"},
        {"org.gnome.system.proxy.http host", "'corp-proxy.example'"},
        {"org.gnome.system.proxy.http port", "3128"},
    };
    QStringList changes;
    bool locked = false;
};

class GnomeProxy : public ::testing::Test {
protected:
    QString restorePath() const { return folder.filePath("system_proxy_restore.json"); }

    QTemporaryDir folder;
    std::shared_ptr<FakeGnomeSettings> settings = std::make_shared<FakeGnomeSettings>();
    GnomeProxyService service{settings, folder.filePath("system_proxy_restore.json")};
};

} // namespace

TEST_F(GnomeProxy, EnableAndRestoreEachReachTheDesktopAsOneChange) {
    const QMap<QString, QString> users = settings->user;
    const SystemProxyResult enabled = service.enable("127.0.0.1", "9090", {});
    ASSERT_TRUE(enabled.success) << enabled.message.value_or(QString()).toStdString();
    EXPECT_EQ(settings->changes, QStringList{"set http host, http port, https host, https port, proxy mode"});
    EXPECT_EQ(settings->user.value("org.gnome.system.proxy mode"), "'manual'");
    EXPECT_EQ(settings->user.value("org.gnome.system.proxy.https host"), "'127.0.0.1'");
    const QByteArray kept = readFile(restorePath());
    EXPECT_TRUE(kept.contains(R"("value":"'http://wpad.example/proxy.pac'")")) << kept.constData();
    EXPECT_TRUE(kept.contains(R"("value":"['localhost', '127.0.0.0/8', '::1']")")) << kept.constData();

    settings->changes.clear();
    EXPECT_TRUE(service.restore({}));
    EXPECT_EQ(settings->changes,
              QStringList{"put back http host, http port, https host, https port, proxy mode"});
    EXPECT_EQ(settings->user, users) << "the HTTPS keys the user never set are reset, not written";
    EXPECT_FALSE(QFile::exists(restorePath()));
}

TEST_F(GnomeProxy, ADesktopThatKeepsOurValuesKeepsTheUsersForTheNextLaunch) {
    ASSERT_TRUE(service.enable("127.0.0.1", "9090", {}).success);
    const QByteArray kept = readFile(restorePath());
    settings->locked = true;
    EXPECT_FALSE(service.restore({}));
    EXPECT_EQ(readFile(restorePath()), kept);

    settings->locked = false;
    EXPECT_TRUE(service.restore({}));
    EXPECT_EQ(settings->user.value("org.gnome.system.proxy mode"), "'auto'");
    EXPECT_FALSE(QFile::exists(restorePath()));
}

TEST_F(GnomeProxy, ADesktopThatRefusesTheValuesSaysSoAndChangesNothing) {
    settings->locked = true;
    const QMap<QString, QString> users = settings->user;
    const SystemProxyResult enabled = service.enable("127.0.0.1", "9090", {});
    EXPECT_FALSE(enabled.success);
    EXPECT_EQ(enabled.message, "locked");
    EXPECT_EQ(settings->user, users);
}

// The toolbar's stop and start, with the engine on a port of its own: stopping leaves no program pointed at a
// closed port, starting again points the desktop at the port the engine really listens on.
TEST_F(GnomeProxy, StopCapturingPutsTheUsersValuesBackAndStartPointsTheDesktopHereAgain) {
    const QMap<QString, QString> users = settings->user;
    FakeCore::instance().setNumber("ostrevo_get_port", 9091);
    Platform::UserDefaults::standard().setValue(SystemProxyManager::autoProxyEnabledKey, true);
    ManualScheduler scheduler;
    scheduler.backgroundRunsAtOnce = true;
    FakeHelper helper;
    ProxyManager capture{scheduler};
    auto service = std::make_shared<GnomeProxyService>(settings, restorePath());
    auto desktop = std::make_unique<SystemProxyManager>(capture, helper, service, scheduler, testSettings());
    auto pointsHere = [&] {
        return settings->user.value("org.gnome.system.proxy mode") == "'manual'" &&
               settings->user.value("org.gnome.system.proxy.http host") == "'127.0.0.1'" &&
               settings->user.value("org.gnome.system.proxy.http port") == "9091" &&
               settings->user.value("org.gnome.system.proxy.https port") == "9091";
    };
    auto confirmStart = [&] {
        while (scheduler.pending() > 0 && !capture.hasUpdateTimer()) {
            scheduler.fireTimer();
        }
    };

    // The launch: the proxy starts and the desktop is pointed at it.
    bool launched = false;
    desktop->applySystemProxyIfNeeded([&] { launched = true; });
    confirmStart();
    ASSERT_TRUE(waitUntil([&] { return launched; }));
    ASSERT_TRUE(pointsHere()) << settings->user.value("org.gnome.system.proxy.http port").toStdString();

    // Stop capturing: the user's own values, as before the launch.
    capture.stopProxy();
    ASSERT_TRUE(waitUntil([&] { return settings->user == users; }));
    EXPECT_FALSE(QFile::exists(restorePath()));

    // Start capturing: here again.
    capture.startProxy();
    confirmStart();
    ASSERT_TRUE(waitUntil(pointsHere)) << settings->user.value("org.gnome.system.proxy mode").toStdString();

    // With automatic configuration off, a start after a stop leaves the user's values alone.
    capture.stopProxy();
    ASSERT_TRUE(waitUntil([&] { return settings->user == users; }));
    desktop.reset();
    Platform::UserDefaults::standard().setValue(SystemProxyManager::autoProxyEnabledKey, false);
    SystemProxyManager manual(capture, helper, service, scheduler, testSettings());
    capture.startProxy();
    confirmStart();
    capture.stopProxy();
    capture.startProxy();
    confirmStart();
    waitForBackgroundWork();
    QCoreApplication::processEvents();
    EXPECT_EQ(settings->user, users);
    Platform::UserDefaults::standard().setValue(SystemProxyManager::autoProxyEnabledKey, true);
    capture.stopProxy();
    FakeCore::instance().reset();
}
