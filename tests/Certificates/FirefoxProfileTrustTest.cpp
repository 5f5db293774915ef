// Which browser databases the CA goes into, over the places Firefox keeps its profiles; certutil is a
// small in-memory stand-in, so each case shows the exact databases made, filled and emptied.

#include "Certificates/CaTrustProbes.h"
#include "Certificates/FirefoxProfiles.h"
#include "Certificates/LinuxTrustStore.h"
#include "FakePlatform.h"
#include "FakeProcessRunner.h"
#include "TestCertificates.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// NSS databases as certutil keeps them: database folder → nickname → PEM.
class FakeCertutil {
public:
    ProcessResult run(const QStringList& arguments) {
        const QString database = valueAfter(arguments, "-d").remove(QRegularExpression("^sql:"));
        const QString name = valueAfter(arguments, "-n");
        const QString command = arguments.value(0);
        commands << command + QLatin1Char(' ') + database;
        if (command == "-N") {
            writeFile(QDir(database).filePath("cert9.db"), "made by the test's certutil");
            return FakeProcessRunner::ok();
        }
        if (!QFile::exists(QDir(database).filePath("cert9.db"))) {
            return FakeProcessRunner::failed(255);
        }
        if (command == "-A") {
            held[database][name] = QString::fromUtf8(readFile(valueAfter(arguments, "-i")));
            return FakeProcessRunner::ok();
        }
        if (command == "-L" && held.value(database).contains(name)) {
            return FakeProcessRunner::ok(held[database][name]);
        }
        if (command == "-D" && held[database].remove(name) > 0) {
            return FakeProcessRunner::ok();
        }
        return FakeProcessRunner::failed(255);
    }
    // The databases a command went to, in order, each once.
    QStringList databasesOf(const QString& command) const {
        QStringList out;
        for (const QString& line : commands) {
            const QString database = line.mid(command.size() + 1);
            if (line.startsWith(command + QLatin1Char(' ')) && !out.contains(database)) {
                out << database;
            }
        }
        return out;
    }
    QStringList holding() const {
        QStringList out;
        for (auto it = held.cbegin(); it != held.cend(); ++it) {
            if (!it.value().isEmpty()) {
                out << it.key();
            }
        }
        return out;
    }

    QStringList commands;
    QMap<QString, QMap<QString, QString>> held;

private:
    static QString valueAfter(const QStringList& arguments, const char* flag) {
        const qsizetype at = arguments.indexOf(QString::fromLatin1(flag));
        return at >= 0 ? arguments.value(at + 1) : QString();
    }
};

QByteArray profilesIni(const QString& path, bool relative) {
    return "[Install4F96D1932A9F858E]\nDefault=" + path.toUtf8() +
           "\nLocked=1\n\n[Profile0]\nName=default-release\nIsRelative=" + (relative ? "1" : "0") +
           "\nPath=" + path.toUtf8() + "\nDefault=1\n\n[General]\nStartWithLastProfile=1\nVersion=2\n";
}

struct Layout {
    const char* name;
    // Files to make under HOME (a path ending in "/" is a folder); "$HOME" in contents is the home folder.
    QList<QPair<QString, QByteArray>> files;
    // The Firefox databases that must end up holding the CA, relative to HOME.
    QStringList firefox;
    // Those among them certutil had to create.
    QStringList created;
    // What the guide says was done.
    QString trustedBy;
    // XDG_CONFIG_HOME, relative to HOME.
    QString configHome = ".config";
};

class FirefoxProfileTrustTest : public ::testing::Test {
protected:
    void SetUp() override {
        runner = std::make_shared<FakeProcessRunner>();
        setProcessRunner(runner);
        ca = makeTestCaPem("Quenloft CA");
        sha = CaTrust::fingerprint(derOfPem(ca));
    }
    void TearDown() override { setProcessRunner(nullptr); }

    std::shared_ptr<FakeProcessRunner> runner;
    QString ca;
    QString sha;
};

TEST_F(FirefoxProfileTrustTest, InstallAndResetReachEveryProfileFirefoxLists) {
    const QString chromium = "Chromium and Chrome";
    const QString note = QStringLiteral(" ") + QString::fromLatin1(LinuxTrustStore::systemStoreNote);
    const QList<Layout> layouts{
        {"a fresh profile in the XDG folder, no database yet",
         {{".config/mozilla/firefox/profiles.ini", profilesIni("x1.default-release", true)},
          {".config/mozilla/firefox/x1.default-release/", {}}},
         {".config/mozilla/firefox/x1.default-release"},
         {".config/mozilla/firefox/x1.default-release"},
         "Trusted by " + chromium + QString::fromUtf8(" and Firefox (profile \u201Cx1.default-release\u201D).")},
        {"the classic folder with a database",
         {{".mozilla/firefox/profiles.ini", profilesIni("c2.default-esr", true)},
          {".mozilla/firefox/c2.default-esr/cert9.db", "nss"}},
         {".mozilla/firefox/c2.default-esr"},
         {},
         "Trusted by " + chromium + QString::fromUtf8(" and Firefox (profile \u201Cc2.default-esr\u201D).")},
        {"an absolute path outside the Firefox folder",
         {{".config/mozilla/firefox/profiles.ini", profilesIni("$HOME/work/firefox-profile", false)},
          {"work/firefox-profile/", {}}},
         {"work/firefox-profile"},
         {"work/firefox-profile"},
         "Trusted by " + chromium + QString::fromUtf8(" and Firefox (profile \u201Cfirefox-profile\u201D).")},
        {"snap and flatpak packages, one profile each",
         {{"snap/firefox/common/.mozilla/firefox/profiles.ini", profilesIni("s3.default", true)},
          {"snap/firefox/common/.mozilla/firefox/s3.default/cert9.db", "nss"},
          {".var/app/org.mozilla.firefox/.mozilla/firefox/profiles.ini", profilesIni("f4.default", true)},
          {".var/app/org.mozilla.firefox/.mozilla/firefox/f4.default/", {}}},
         {"snap/firefox/common/.mozilla/firefox/s3.default", ".var/app/org.mozilla.firefox/.mozilla/firefox/f4.default"},
         {".var/app/org.mozilla.firefox/.mozilla/firefox/f4.default"},
         "Trusted by " + chromium +
             QString::fromUtf8(" and Firefox (profiles \u201Cs3.default\u201D, \u201Cf4.default\u201D).")},
        {"two lists naming one profile, relatively and absolutely",
         {{".config/mozilla/firefox/profiles.ini", profilesIni("d5.default-release", true)},
          {".config/mozilla/firefox/d5.default-release/", {}},
          {".mozilla/firefox/profiles.ini", profilesIni("$HOME/.config/mozilla/firefox/d5.default-release", false)}},
         {".config/mozilla/firefox/d5.default-release"},
         {".config/mozilla/firefox/d5.default-release"},
         "Trusted by " + chromium + QString::fromUtf8(" and Firefox (profile \u201Cd5.default-release\u201D).")},
        {"a listed profile whose folder is gone",
         {{".config/mozilla/firefox/profiles.ini", profilesIni("gone.default", true)}},
         {},
         {},
         "Trusted by " + chromium + "."},
        {"no Firefox at all", {}, {}, {}, "Trusted by " + chromium + "."},
        {"a fresh profile under a custom XDG_CONFIG_HOME",
         {{"settings/mozilla/firefox/profiles.ini", profilesIni("x7.default-release", true)},
          {"settings/mozilla/firefox/x7.default-release/", {}}},
         {"settings/mozilla/firefox/x7.default-release"},
         {"settings/mozilla/firefox/x7.default-release"},
         "Trusted by " + chromium + QString::fromUtf8(" and Firefox (profile \u201Cx7.default-release\u201D)."),
         "settings"},
        {"the classic folder beside a custom XDG_CONFIG_HOME",
         {{".mozilla/firefox/profiles.ini", profilesIni("c8.default-esr", true)},
          {".mozilla/firefox/c8.default-esr/cert9.db", "nss"},
          {"settings/mozilla/firefox/profiles.ini", profilesIni("x8.default-release", true)},
          {"settings/mozilla/firefox/x8.default-release/cert9.db", "nss"}},
         {".mozilla/firefox/c8.default-esr", "settings/mozilla/firefox/x8.default-release"},
         {},
         "Trusted by " + chromium +
             QString::fromUtf8(" and Firefox (profiles \u201Cc8.default-esr\u201D, \u201Cx8.default-release\u201D)."),
         "settings"},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        for (const auto& [path, contents] : layout.files) {
            const QString full = home.filePath(path);
            if (path.endsWith('/')) {
                ASSERT_TRUE(QDir().mkpath(full));
                continue;
            }
            QDir().mkpath(QFileInfo(full).path());
            ASSERT_TRUE(writeFile(full, QByteArray(contents).replace("$HOME", home.path().toUtf8())));
        }
        FakeCertutil certutil;
        runner->setAnswer([&certutil](const QStringList& arguments) { return certutil.run(arguments); });
        const QString nssdb = home.filePath(".pki/nssdb");
        QStringList expected{nssdb};
        QStringList created{nssdb};
        for (const QString& folder : layout.firefox) {
            expected << home.filePath(folder);
        }
        for (const QString& folder : layout.created) {
            created << home.filePath(folder);
        }

        StillWorkspace workspace;
        LinuxTrustStore store(home.path(), home.filePath(layout.configHome), "/usr/bin/certutil", {}, {},
                              home.filePath("reveal"), workspace);
        const CaTrustResult installed = store.install(ca, home.path());
        EXPECT_EQ(installed.status, CaTrustResult::Status::installed) << installed.message.toStdString();
        EXPECT_EQ(installed.message, layout.trustedBy + note);
        EXPECT_EQ(certutil.databasesOf("-N"), created);
        EXPECT_EQ(certutil.databasesOf("-A"), expected);
        const QStringList holding = certutil.holding();
        EXPECT_EQ(QSet<QString>(holding.cbegin(), holding.cend()), QSet<QString>(expected.cbegin(), expected.cend()));
        EXPECT_TRUE(store.contains(sha));

        // Reset takes it out of the very same databases.
        certutil.commands.clear();
        const CaTrustResult removed = store.remove(sha);
        EXPECT_EQ(removed.status, CaTrustResult::Status::installed) << removed.message.toStdString();
        EXPECT_EQ(certutil.databasesOf("-D"), expected);
        EXPECT_EQ(certutil.holding(), QStringList());
        EXPECT_FALSE(store.contains(sha));
        runner->setAnswer({});
    }
}

TEST(FirefoxProfiles, TheConfigurationFolderIsTakenAsFirefoxTakesIt) {
    const struct {
        const char* xdgConfigHome;
        const char* expected;
    } cases[] = {
        {"", "/home/u/.config"},
        {"/srv/u/settings", "/srv/u/settings"},
        {"/srv/u/settings/", "/srv/u/settings"},
        {"settings", "/home/u/.config"}, // relative: not a valid value, so the default
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FirefoxProfiles::configHome("/home/u", c.xdgConfigHome), c.expected) << c.xdgConfigHome;
    }
}

TEST(FirefoxProfiles, ProfilesIniIsReadAsFirefoxWritesIt) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString ini = root.filePath("profiles.ini");
    ASSERT_TRUE(writeFile(ini, "[General]\r\nStartWithLastProfile=1\r\n\r\n"
                               "[Profile1]\r\nName=work\r\nIsRelative=1\r\nPath=Profiles/w1.work\r\n\r\n"
                               "[Profile0]\r\nName=odd\r\nIsRelative=0\r\nPath=/srv/profiles/50%\\odd\r\n\r\n"
                               "[Install1234]\r\nDefault=Profiles/w1.work\r\n\r\n"
                               "[Profile2]\r\nName=no path\r\nIsRelative=1\r\n"));
    EXPECT_EQ(FirefoxProfiles::listedIn(ini),
              QStringList({root.filePath("Profiles/w1.work"), QStringLiteral("/srv/profiles/50%\\odd")}));
    EXPECT_EQ(FirefoxProfiles::listedIn(root.filePath("missing.ini")), QStringList());
}

} // namespace
