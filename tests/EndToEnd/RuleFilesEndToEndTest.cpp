// Every rule set's stored copy as the user's disk sees it, through the real engine for the files it writes:
// owner-only after any save whatever the modes were, a damaged file kept aside and the store still usable.
#include "Breakpoints/BreakpointBridge.h"
#include "Certificates/CustomCertificateStore.h"
#include "Certificates/KeychainTrustStore.h"
#include "Certificates/SslMitmRulesManager.h"
#include "CoreClient/CoreString.h"
#include "FakePlatform.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/MapRemoteRulesManager.h"
#include "Platform/AppSupport.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/RewriteRulesManager.h"
#include "Scripts/ScriptRulesManager.h"
#include "TestSupport.h"
#include "ostrevo_core.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUuid>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <functional>
#include <memory>

using nlohmann::json;

namespace {

int mode(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return -1;
    }
    return int(info.st_mode & 0777);
}

void setMode(const QString& path, int bits) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(bits)), 0) << path.toStdString();
}

// One store as a user meets it: how many rules it shows, and one change that saves.
class Store {
public:
    virtual ~Store() = default;
    virtual int count() = 0;
    virtual void change() = 0;
};

class ScriptFileStore : public ScriptRulesManager {
public:
    explicit ScriptFileStore(const QString& path)
        : ScriptRulesManager(path, Platform::Scheduler::standard()) {}
};

BlockRule blockRule(const QString& id) {
    BlockRule r;
    r.id = id;
    r.name = id;
    r.urlPattern = id + ".test";
    return r;
}
RewriteRule rewriteRule(const QString& id) {
    RewriteRule r;
    r.id = id;
    r.name = id;
    r.urlPattern = id + ".test";
    return r;
}
MapRemoteRule mapRemoteRule(const QString& id) {
    return {id, true, id + ".test", "https", "staging.test", std::nullopt};
}
ScriptRule scriptRule(const QString& id) {
    ScriptRule r;
    r.id = id;
    r.name = id;
    r.urlPattern = "*";
    r.scriptCode = "function modifyRequest(r) { return r; }";
    return r;
}
BreakpointRule breakpointRule(const QString& id) {
    BreakpointRule r;
    r.id = id;
    r.name = id;
    r.conditions.urlPattern = id + ".test";
    return r;
}
RequestMapping mapping(const QString& id) {
    RequestMapping m;
    m.id = id;
    m.name = id;
    m.method = "GET";
    m.url = "https://" + id + ".test/";
    m.path = "/";
    m.host = id + ".test";
    m.statusCode = 200;
    m.contentType = "text/plain";
    return m;
}

template <typename Manager> class ManagerStore : public Store {
public:
    ManagerStore(std::unique_ptr<Manager> manager, std::function<int(Manager&)> count,
                 std::function<void(Manager&)> change)
        : manager_(std::move(manager)), count_(std::move(count)), change_(std::move(change)) {}
    int count() override { return count_(*manager_); }
    void change() override { change_(*manager_); }

private:
    std::unique_ptr<Manager> manager_;
    std::function<int(Manager&)> count_;
    std::function<void(Manager&)> change_;
};

// The engine writes these two; the app only points it at the file and sends changes.
class BreakpointStore : public Store {
public:
    explicit BreakpointStore(const QString& path) {
        bridge_.initialise();
        const QByteArray utf8 = path.toUtf8();
        ostrevo_set_breakpoint_rules_path(utf8.constData());
    }
    ~BreakpointStore() override {
        const QByteArray home = BreakpointBridge::rulesFileURL().toUtf8();
        ostrevo_set_breakpoint_rules_path(home.constData());
    }
    int count() override {
        const auto text = takeCoreString(ostrevo_get_all_breakpoint_rules());
        return text ? int(json::parse(text->toStdString()).size()) : -1;
    }
    void change() override { bridge_.addRule(breakpointRule("new")); }

private:
    BreakpointBridge bridge_;
};

class SslStore : public Store {
public:
    explicit SslStore(const QString& path) {
        const QByteArray utf8 = path.toUtf8();
        ostrevo_set_ssl_mitm_rules_path(utf8.constData());
        rules.pullRulesFromCore();
    }
    ~SslStore() override {
        const QByteArray home = Platform::applicationSupportFile("ssl_mitm_rules.json").toUtf8();
        ostrevo_set_ssl_mitm_rules_path(home.constData());
        rules.pullRulesFromCore();
    }
    int count() override { return int(rules.patterns().size()); }
    void change() override { rules.addPattern("new.test"); }

private:
    SslMitmRulesManager rules{testSettings()};
};

// Map Local rules live in the settings file; the engine answers no list until its first change.
class MapLocalStore : public Store {
public:
    MapLocalStore() {
        bool loaded = false;
        QObject::connect(&manager_, &MapLocalManager::requestMappingsChanged, [&loaded] { loaded = true; });
        manager_.loadMappings();
        EXPECT_TRUE(waitUntil([&] { return loaded; }));
        QObject::disconnect(&manager_, nullptr, nullptr, nullptr);
    }
    int count() override { return int(manager_.requestMappings().size()); }
    void change() override {
        manager_.addMapping(mapping("new"));
        Platform::UserDefaults::standard().sync();
    }

private:
    MapLocalManager manager_{testSettings()};
};

struct Row {
    const char* name;
    QString file;    // the stored copy, relative to the row's folder
    QByteArray seed; // one rule
    std::function<std::unique_ptr<Store>(const QString& path)> open;
    bool changeAddsARule = true;
};

QString uuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QList<Row> rows() {
    const QByteArray manifest =
        QByteArray(R"([{"id":")") + uuid().toLatin1() + R"(","displayName":"seed",)" +
        R"("storedFileName":")" + uuid().toLatin1() +
        R"(.cer","fingerprintSHA256":"00","importedAt":0,"isTrustedInKeychain":false}])";
    return {
        {"block", "block_rules.json", BlockRule::listToJson({blockRule("seed")}),
         [](const QString& path) -> std::unique_ptr<Store> {
             return std::make_unique<ManagerStore<BlockListManager>>(
                 std::make_unique<BlockListManager>(path), [](auto& m) { return int(m.rules().size()); },
                 [](auto& m) { m.add(blockRule("new")); });
         }},
        {"rewrite", "rewrite_rules.json", RewriteRule::listToJson({rewriteRule("seed")}),
         [](const QString& path) -> std::unique_ptr<Store> {
             return std::make_unique<ManagerStore<RewriteRulesManager>>(
                 std::make_unique<RewriteRulesManager>(path), [](auto& m) { return int(m.rules().size()); },
                 [](auto& m) { m.add(rewriteRule("new")); });
         }},
        {"map remote", "map_remote_rules.json", MapRemoteRule::listToJsonBytes({mapRemoteRule("seed")}),
         [](const QString& path) -> std::unique_ptr<Store> {
             return std::make_unique<ManagerStore<MapRemoteRulesManager>>(
                 std::make_unique<MapRemoteRulesManager>(path), [](auto& m) { return int(m.rules().size()); },
                 [](auto& m) {
                     auto rules = m.rules();
                     rules.append(mapRemoteRule("new"));
                     m.replaceRules(rules);
                 });
         }},
        {"scripts", "scripts.json", ScriptRule::listToJsonBytes({scriptRule("seed")}),
         [](const QString& path) -> std::unique_ptr<Store> {
             return std::make_unique<ManagerStore<ScriptFileStore>>(
                 std::make_unique<ScriptFileStore>(path), [](auto& m) { return int(m.rules().size()); },
                 [](auto& m) {
                     m.appendRule(scriptRule("new"));
                     m.flushPendingSave();
                 });
         }},
        {"custom certificates", "CustomCertificates/manifest.json", manifest,
         [](const QString& path) -> std::unique_ptr<Store> {
             return std::make_unique<ManagerStore<CustomCertificateStore>>(
                 std::make_unique<CustomCertificateStore>(
                     QFileInfo(path).absolutePath(), std::make_shared<KeychainTrustStore>(stillWorkspace())),
                 [](auto& m) { return int(m.certificates().size()); },
                 [](auto& m) { m.importCertificates({}); });
         },
         false},
        {"breakpoints", "breakpoint_rules.json", BreakpointRule::listToJsonBytes({breakpointRule("seed")}),
         [](const QString& path) -> std::unique_ptr<Store> {
             return std::make_unique<BreakpointStore>(path);
         }},
        {"interception", "ssl_mitm_rules.json", R"({"mode":"include_only","patterns":["seed.test"]})",
         [](const QString& path) -> std::unique_ptr<Store> { return std::make_unique<SslStore>(path); }},
    };
}

QStringList asideFiles(const QString& path) {
    const QFileInfo info(path);
    return info.dir().entryList({info.fileName() + ".corrupt-*"}, QDir::Files);
}

TEST(RuleFilesEndToEnd, EveryStoreLeavesItsFileOwnerOnlyWhateverItsModeWas) {
    for (const Row& row : rows()) {
        for (const int seededMode : {0644, 0640}) {
            SCOPED_TRACE(std::string(row.name) + " seeded " + std::to_string(seededMode));
            TempFolder folder;
            const QString path = folder.filePath(row.file);
            const QString dir = QFileInfo(path).absolutePath();
            QDir().mkpath(dir);
            ASSERT_TRUE(writeFile(path, row.seed));
            setMode(path, seededMode);
            setMode(dir, 0755);
            {
                auto store = row.open(path);
                ASSERT_EQ(store->count(), 1) << "the seeded rule is loaded";
                store->change();
                EXPECT_EQ(store->count(), row.changeAddsARule ? 2 : 1);
            }
            EXPECT_EQ(mode(path), 0600);
            EXPECT_EQ(mode(dir), 0700);
            EXPECT_TRUE(readFile(path).contains("seed"))
                << "the stored rule is kept: " << readFile(path).toStdString();
            EXPECT_TRUE(asideFiles(path).isEmpty());
        }
    }
}

TEST(RuleFilesEndToEnd, ADamagedFileIsKeptAsideAndTheStoreStartsEmptyAndUsable) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        const QString path = folder.filePath(row.file);
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QByteArray damaged = "[{\"id\": \"half a rule";
        ASSERT_TRUE(writeFile(path, damaged));
        {
            auto store = row.open(path);
            EXPECT_EQ(store->count(), 0);
            store->change();
            EXPECT_EQ(store->count(), row.changeAddsARule ? 1 : 0) << "the store takes changes";
        }
        const QStringList aside = asideFiles(path);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(QFileInfo(path).dir().filePath(aside.at(0))), damaged)
            << "nothing of the user's is lost";
        EXPECT_TRUE(json::accept(readFile(path).toStdString())) << readFile(path).toStdString();
        EXPECT_EQ(mode(path), 0600);
    }
}

// The settings file holding Map Local rules is shared by the whole process, so its row stands apart.
TEST(RuleFilesEndToEnd, MapLocalRulesLeaveTheSettingsFileOwnerOnly) {
    auto& defaults = Platform::UserDefaults::standard();
    defaults.setValue(MapLocalManager::mappingsStorageKey,
                      RequestMapping::listToJsonBytes({mapping("seed")}));
    defaults.sync();
    const QString file =
        QSettings(QDir(testDataDir()).filePath("UserDefaults.ini"), QSettings::IniFormat).fileName();
    setMode(file, 0644);
    setMode(testDataDir(), 0755);
    // A running engine holds the rules it was given; here it holds the stored one, as after a launch.
    ostrevo_clear_mappings();
    ostrevo_add_mapping(mapping("seed").toJsonBytes().constData());
    {
        MapLocalStore store;
        ASSERT_EQ(store.count(), 1);
        store.change();
        EXPECT_EQ(store.count(), 2);
    }
    EXPECT_EQ(mode(file), 0600);
    EXPECT_EQ(mode(testDataDir()), 0700);

    // A stored copy that no longer decodes is kept under a key of its own.
    defaults.setValue(MapLocalManager::mappingsStorageKey, QByteArray("[{\"id\": \"half"));
    ostrevo_clear_mappings();
    {
        MapLocalStore store;
        EXPECT_EQ(store.count(), 0);
        store.change();
        EXPECT_EQ(store.count(), 1);
    }
    defaults.sync();
    QStringList aside;
    for (const QString& key : QSettings(file, QSettings::IniFormat).allKeys()) {
        if (key.startsWith(QString::fromLatin1(MapLocalManager::mappingsStorageKey) + ".corrupt-")) {
            aside.append(key);
        }
    }
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(defaults.data(aside.at(0)), QByteArray("[{\"id\": \"half"));
}

} // namespace
