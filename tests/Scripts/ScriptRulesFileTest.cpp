// "scripts.json" as the user's disk sees it: damaged files kept, late changes written on quit, owner-only.
#include "Scripts/ScriptRulesManager.h"

#include "Platform/Scheduler.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// A store of its own over a file of the test's own folder.
class FileStore : public ScriptRulesManager {
public:
    explicit FileStore(const QString& path) : ScriptRulesManager(path, Platform::Scheduler::standard()) {}
};

ScriptRule rule(const QString& id) {
    ScriptRule r;
    r.id = id;
    r.name = "Rule " + id;
    r.urlPattern = "*";
    r.scriptCode = "function modifyRequest(r) { return r; }";
    return r;
}

QStringList asideFiles(const TempFolder& folder) {
    return QDir(folder.path()).entryList({"scripts.json.corrupt-*"}, QDir::Files);
}

TEST(ScriptRulesFile, ADamagedFileIsMovedAsideBeforeTheFirstSave) {
    const struct {
        const char* what;
        QByteArray contents;
    } cases[] = {
        {"not JSON", "{ this is not json"},
        {"one bad rule", R"([{"id":"1","name":"A","isEnabled":true,"urlPattern":"","appliesTo":"request",
                             "scriptCode":""}])"},
        {"not text", QByteArray("\xff\xfe\x00\x01", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const QString path = folder.filePath("scripts.json");
        ASSERT_TRUE(writeFile(path, c.contents));
        FileStore store(path);
        EXPECT_TRUE(store.rules().isEmpty());
        EXPECT_EQ(readFile(path), c.contents) << "loading touches nothing";
        EXPECT_TRUE(asideFiles(folder).isEmpty());

        store.setRules({rule("A")});
        store.flushPendingSave();
        const QStringList aside = asideFiles(folder);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(QRegularExpression("^scripts\\.json\\.corrupt-\\d{10,}$").match(aside.at(0)).hasMatch())
            << aside.at(0).toStdString();
        EXPECT_EQ(readFile(folder.filePath(aside.at(0))), c.contents) << "the user's rules are kept";
        EXPECT_EQ(json::parse(readFile(path).toStdString()).at(0).at("id"), "A");

        store.setRules({rule("B")});
        store.flushPendingSave();
        EXPECT_EQ(asideFiles(folder).size(), 1) << "only the damaged file goes aside, once";
    }
}

TEST(ScriptRulesFile, AGoodOrMissingFileIsNeverMovedAside) {
    TempFolder folder;
    const QString path = folder.filePath("scripts.json");
    {
        FileStore store(path); // no file yet
        store.setRules({rule("A")});
        store.flushPendingSave();
    }
    FileStore reloaded(path);
    ASSERT_EQ(reloaded.rules().size(), 1);
    reloaded.setRules({rule("A"), rule("B")});
    reloaded.flushPendingSave();
    EXPECT_TRUE(asideFiles(folder).isEmpty());
    EXPECT_EQ(json::parse(readFile(path).toStdString()).size(), 2u);
}

TEST(ScriptRulesFile, AChangeJustBeforeQuittingIsWrittenByTheFlush) {
    TempFolder folder;
    const QString path = folder.filePath("scripts.json");
    FileStore store(path);
    store.flushPendingSave();
    EXPECT_FALSE(QFile::exists(path)) << "nothing changed, nothing written";

    store.setRules({rule("A")});
    store.appendRule(rule("B"));
    store.flushPendingSave(); // well within the 300 ms wait
    const json saved = json::parse(readFile(path).toStdString());
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved.at(1).at("id"), "B");

    // The debounced save that was cut short does not come back with anything older.
    store.setEnabledAt(0, false);
    store.flushPendingSave();
    EXPECT_FALSE(waitUntil(
        [&] { return json::parse(readFile(path).toStdString()).at(0).at("isEnabled") == true; }, 600));
}

TEST(ScriptRulesFile, TheFileIsReadableByItsOwnerOnly) {
    TempFolder folder;
    const QString path = folder.filePath("scripts.json");
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto otherBits =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;

    FileStore fresh(path);
    fresh.setRules({rule("A")});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(path); })) << "the debounced save";
    EXPECT_EQ(QFile::permissions(path) & (ownerOnly | otherBits), ownerOnly);

    // A file left readable by everyone, by an older version, is tightened on the next save.
    ASSERT_TRUE(QFile::setPermissions(path, ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    fresh.replaceAllRules({rule("B")});
    EXPECT_EQ(QFile::permissions(path) & (ownerOnly | otherBits), ownerOnly);
}

} // namespace
