#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/RewriteRulesManager.h"

#include "FakeCore.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

std::vector<std::string> pushes(const char* function) {
    std::vector<std::string> out;
    for (const FakeCore::Call& call : FakeCore::instance().callsTo(function)) {
        out.push_back(call.args.at(0).value_or("<null>"));
    }
    return out;
}

std::vector<std::string> blockPushes() {
    return pushes("ostrevo_set_block_rules");
}

std::vector<std::string> rewritePushes() {
    return pushes("ostrevo_set_rewrite_rules");
}

BlockRule blockRule(const QString& id, const QString& pattern = "ads.example.test/*", bool enabled = true) {
    BlockRule rule;
    rule.id = id;
    rule.name = "Rule " + id;
    rule.isEnabled = enabled;
    rule.urlPattern = pattern;
    return rule;
}

int fileMode(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return -1;
    }
    return int(info.st_mode & 0777);
}

QStringList asideFiles(const TempFolder& folder, const QString& fileName) {
    return QDir(folder.path()).entryList({fileName + ".corrupt-*"}, QDir::Files);
}

// ---- Block rules: the document the file and the core receive ----

struct BlockDocumentCase {
    const char* name;
    BlockRule rule;
    const char* expected;
};

BlockRule withMethodAndCode(BlockRule rule, const QString& method, qint64 code) {
    rule.method = method;
    rule.action = BlockRule::BlockAction::statusCode(code);
    return rule;
}

TEST(BlockListManagerTest, FileAndCoreGetTheSameCompactDocument) {
    const BlockDocumentCase cases[] = {
        {"network error, no method", blockRule("A"),
         R"([{"id":"A","name":"Rule A","is_enabled":true,"url_pattern":"ads.example.test\/*",)"
         R"("action":{"type":"networkError"}}])"},
        {"status code with method", withMethodAndCode(blockRule("B", "x", false), "POST", 403),
         R"([{"id":"B","name":"Rule B","is_enabled":false,"url_pattern":"x","method":"POST",)"
         R"("action":{"type":"statusCode","code":403}}])"},
        {"out-of-range code kept", withMethodAndCode(blockRule("C", ""), "", 99),
         R"([{"id":"C","name":"Rule C","is_enabled":true,"url_pattern":"","method":"",)"
         R"("action":{"type":"statusCode","code":99}}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCore::instance().reset();
        TempFolder folder;
        BlockListManager manager(folder.filePath("block_rules.json"));
        manager.setRules({c.rule});
        EXPECT_TRUE(manager.save());
        EXPECT_EQ(readFile(manager.storagePath()).toStdString(), c.expected);
        EXPECT_EQ(blockPushes(), std::vector<std::string>{c.expected});
    }
}

TEST(BlockListManagerTest, EmptyListIsWrittenAndSentAsEmptyArrayOwnerReadableOnly) {
    TempFolder folder;
    BlockListManager manager(folder.filePath("block_rules.json"));
    EXPECT_TRUE(blockPushes().empty()) << "a missing file sends nothing";
    EXPECT_TRUE(manager.save());
    EXPECT_EQ(readFile(manager.storagePath()), "[]");
    EXPECT_EQ(blockPushes(), std::vector<std::string>{"[]"});
    EXPECT_EQ(fileMode(manager.storagePath()), 0600);
}

TEST(BlockListManagerTest, SaveTightensAFileOthersCouldRead) {
    TempFolder folder;
    const QString path = folder.filePath("block_rules.json");
    writeFile(path, "[]");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ReadOther);
    BlockListManager manager(path);
    manager.add(blockRule("A"));
    EXPECT_EQ(fileMode(path), 0600);
}

struct LoadCase {
    const char* name;
    const char* file;
    int loaded; // -1: refused
};

TEST(BlockListManagerTest, LoadsOnlyAWholeValidDocument) {
    const char* good =
        R"({"id":"G","name":"Good","is_enabled":true,"url_pattern":"a","action":{"type":"networkError"}})";
    const std::string withGood = std::string("[") + good + ",";
    const LoadCase cases[] = {
        {"snake case",
         R"([{"id":"A","name":"n","is_enabled":false,"url_pattern":"a\/b","method":"GET",)"
         R"("action":{"type":"statusCode","code":404}}])",
         1},
        {"camel case",
         R"([{"id":"A","name":"n","isEnabled":true,"urlPattern":"a","action":{"type":"networkError"}}])", 1},
        {"null method",
         R"([{"id":"A","name":"n","is_enabled":true,"url_pattern":"a","method":null,)"
         R"("action":{"type":"networkError"}}])",
         1},
        {"code ignored for network error",
         R"([{"id":"A","name":"n","is_enabled":true,"url_pattern":"a",)"
         R"("action":{"type":"networkError","code":"x"}}])",
         1},
        {"unknown action type", "", -1},
        {"status code without code", "", -1},
        {"missing name", "", -1},
        {"enabled as text", "", -1},
        {"not JSON", "[{", -1},
        {"object, not array", R"({"id":"A"})", -1},
    };
    const std::map<std::string, std::string> badRules = {
        {"unknown action type",
         R"({"id":"B","name":"n","is_enabled":true,"url_pattern":"a","action":{"type":"drop"}})"},
        {"status code without code",
         R"({"id":"B","name":"n","is_enabled":true,"url_pattern":"a","action":{"type":"statusCode"}})"},
        {"missing name",
         R"({"id":"B","is_enabled":true,"url_pattern":"a","action":{"type":"networkError"}})"},
        {"enabled as text",
         R"({"id":"B","name":"n","is_enabled":"yes","url_pattern":"a","action":{"type":"networkError"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCore::instance().reset();
        TempFolder folder;
        const QString path = folder.filePath("block_rules.json");
        const std::string text = badRules.count(c.name) ? withGood + badRules.at(c.name) + "]" : c.file;
        ASSERT_TRUE(writeFile(path, QByteArray::fromStdString(text)));
        BlockListManager manager(path);
        if (c.loaded < 0) {
            EXPECT_TRUE(manager.rules().isEmpty());
            EXPECT_TRUE(blockPushes().empty());
            // The next save keeps the unreadable file beside the new one.
            manager.add(blockRule("N"));
            const QStringList aside = asideFiles(folder, "block_rules.json");
            ASSERT_EQ(aside.size(), 1);
            EXPECT_EQ(readFile(folder.filePath(aside.first())).toStdString(), text);
            EXPECT_TRUE(readFile(path).contains("\"id\":\"N\""));
        } else {
            EXPECT_EQ(manager.rules().size(), c.loaded);
            ASSERT_EQ(blockPushes().size(), 1u);
            EXPECT_EQ(blockPushes()[0], BlockRule::listToJson(manager.rules()).toStdString());
            manager.save();
            EXPECT_TRUE(asideFiles(folder, "block_rules.json").isEmpty());
        }
    }
}

TEST(BlockListManagerTest, CamelCaseFileReadsLikeSnakeCase) {
    TempFolder folder;
    writeFile(folder.filePath("a.json"),
              R"([{"id":"A","name":"n","isEnabled":false,"urlPattern":"x\/y","method":"PUT",)"
              R"("action":{"type":"statusCode","code":451}}])");
    writeFile(folder.filePath("b.json"),
              R"([{"id":"A","name":"n","is_enabled":false,"url_pattern":"x\/y","method":"PUT",)"
              R"("action":{"type":"statusCode","code":451}}])");
    BlockListManager camel(folder.filePath("a.json"));
    BlockListManager snake(folder.filePath("b.json"));
    ASSERT_EQ(camel.rules().size(), 1);
    EXPECT_EQ(camel.rules(), snake.rules());
    EXPECT_EQ(camel.rules()[0].action, BlockRule::BlockAction::statusCode(451));
    EXPECT_EQ(camel.rules()[0].method, QString("PUT"));
}

TEST(BlockListManagerTest, UnknownIdChangesWritesAndSendsNothing) {
    TempFolder folder;
    BlockListManager manager(folder.filePath("block_rules.json"));
    manager.setRules({blockRule("A")});
    manager.toggle("missing");
    BlockRule other = blockRule("missing");
    EXPECT_FALSE(manager.update(other));
    EXPECT_TRUE(blockPushes().empty());
    EXPECT_FALSE(QFile::exists(manager.storagePath()));
    EXPECT_EQ(manager.rules(), QList<BlockRule>{blockRule("A")});
}

TEST(BlockListManagerTest, DuplicateIdsToggleAndUpdateTheFirstRemoveBoth) {
    TempFolder folder;
    BlockListManager manager(folder.filePath("block_rules.json"));
    manager.setRules({blockRule("D", "first"), blockRule("X"), blockRule("D", "second")});
    manager.toggle("D");
    EXPECT_FALSE(manager.rules()[0].isEnabled);
    EXPECT_TRUE(manager.rules()[2].isEnabled);
    BlockRule changed = blockRule("D", "changed");
    EXPECT_TRUE(manager.update(changed));
    EXPECT_EQ(manager.rules()[0].urlPattern, "changed");
    EXPECT_EQ(manager.rules()[2].urlPattern, "second");
    manager.remove("D");
    EXPECT_EQ(manager.rules(), QList<BlockRule>{blockRule("X")});
    EXPECT_EQ(blockPushes().back(), BlockRule::listToJson({blockRule("X")}).toStdString());
    EXPECT_EQ(blockPushes().size(), 3u);
}

TEST(BlockListManagerTest, SetAllEnabledSendsEveryRule) {
    TempFolder folder;
    BlockListManager manager(folder.filePath("block_rules.json"));
    manager.setRules({blockRule("A"), blockRule("B", "b", false), blockRule("C")});
    manager.setAllEnabled(false);
    ASSERT_EQ(blockPushes().size(), 1u);
    const std::string sent = blockPushes()[0];
    EXPECT_EQ(sent, readFile(manager.storagePath()).toStdString());
    size_t disabled = 0;
    for (size_t at = sent.find("\"is_enabled\":false"); at != std::string::npos;
         at = sent.find("\"is_enabled\":false", at + 1)) {
        ++disabled;
    }
    EXPECT_EQ(disabled, 3u);
    EXPECT_EQ(sent.find("\"is_enabled\":true"), std::string::npos);
}

// A list that could not be written is not kept: the next launch would not have it, so neither the list nor
// the engine keeps it now.
TEST(BlockListManagerTest, FailedWriteGoesBackToTheStoredListAndPushesThat) {
    TempFolder folder;
    writeFile(folder.filePath("plain-file"), "x");
    // A folder that is a file: nothing can be written beneath it.
    BlockListManager manager(folder.filePath("plain-file/block_rules.json"));
    manager.setRules({blockRule("A")});
    EXPECT_FALSE(manager.save());
    EXPECT_TRUE(manager.rules().isEmpty());
    EXPECT_EQ(blockPushes(), std::vector<std::string>{"[]"});
}

TEST(BlockListManagerTest, ReplaceAllStoresAndSendsTheWholeList) {
    TempFolder folder;
    BlockListManager manager(folder.filePath("block_rules.json"));
    manager.add(blockRule("A"));
    EXPECT_TRUE(manager.replaceAll({blockRule("P"), blockRule("Q")}));
    BlockListManager reread(manager.storagePath());
    EXPECT_EQ(reread.rules(), (QList<BlockRule>{blockRule("P"), blockRule("Q")}));
}

// ---- Rewrite rules ----

RewriteRule rewriteRule(const QString& id) {
    RewriteRule rule;
    rule.id = id;
    rule.name = "Rewrite " + id;
    rule.urlPattern = "api.example.test/v1/*";
    return rule;
}

TEST(RewriteRulesManagerTest, DocumentWritesOptionalKeysOnlyWhenSet) {
    RewriteRule empty = rewriteRule("E");
    RewriteRule full = rewriteRule("F");
    full.method = "POST";
    full.isEnabled = false;
    full.request.addHeaders = {RewriteHeaderPair::make("Authorization", "Bearer a/b")};
    full.request.removeHeaders = {"x-powered-by"};
    full.request.body = BodyReplace{BodyReplaceMode::findAndReplace, std::nullopt, "new"};
    full.response.statusCode = 418;
    full.response.replaceHeaders = {RewriteHeaderPair::make("Cache-Control", "no-store")};
    full.response.body = BodyReplace{BodyReplaceMode::findAndReplace, QString("old"), "new"};
    struct Case {
        const char* name;
        RewriteRule rule;
        const char* expected;
    } cases[] = {
        {"nothing to change", empty,
         R"([{"id":"E","name":"Rewrite E","is_enabled":true,"url_pattern":"api.example.test\/v1\/*",)"
         R"("request":{"add_headers":[],"replace_headers":[],"remove_headers":[]},)"
         R"("response":{"add_headers":[],"replace_headers":[],"remove_headers":[]}}])"},
        {"every change", full,
         R"([{"id":"F","name":"Rewrite F","is_enabled":false,"url_pattern":"api.example.test\/v1\/*","method":"POST",)"
         R"("request":{"add_headers":[{"name":"Authorization","value":"Bearer a\/b"}],"replace_headers":[],)"
         R"("remove_headers":["x-powered-by"],"body":{"mode":"findAndReplace","replace_with":"new"}},)"
         R"("response":{"status_code":418,"add_headers":[],"replace_headers":[{"name":"Cache-Control",)"
         R"("value":"no-store"}],"remove_headers":[],"body":{"mode":"findAndReplace","find":"old","replace_with":"new"}}}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCore::instance().reset();
        TempFolder folder;
        RewriteRulesManager manager(folder.filePath("rewrite_rules.json"));
        manager.add(c.rule);
        EXPECT_EQ(readFile(manager.storagePath()).toStdString(), c.expected);
        EXPECT_EQ(rewritePushes(), std::vector<std::string>{c.expected});
        EXPECT_EQ(fileMode(manager.storagePath()), 0600) << "rules with credentials stay private";

        // Read back: the same document, but every header pair gets a fresh id.
        RewriteRulesManager reread(manager.storagePath());
        ASSERT_EQ(reread.rules().size(), 1);
        EXPECT_EQ(RewriteRule::listToJson(reread.rules()).toStdString(), c.expected);
        EXPECT_EQ(rewritePushes().back(), c.expected);
        for (qsizetype i = 0; i < c.rule.request.addHeaders.size(); ++i) {
            EXPECT_NE(reread.rules()[0].request.addHeaders[i].id, c.rule.request.addHeaders[i].id);
            EXPECT_EQ(reread.rules()[0].request.addHeaders[i].id.size(), 36);
        }
    }
}

TEST(RewriteRulesManagerTest, OneBadRuleLoadsNothingAndIsKeptAside) {
    const std::string good =
        R"({"id":"G","name":"","is_enabled":true,"url_pattern":"a","request":{"add_headers":[],"replace_headers":[],)"
        R"("remove_headers":[]},"response":{"add_headers":[],"replace_headers":[],"remove_headers":[]}})";
    const struct {
        const char* name;
        const char* bad;
    } cases[] = {
        {"no remove_headers",
         R"({"id":"B","name":"","is_enabled":true,"url_pattern":"a","request":{"add_headers":[],"replace_headers":[]},)"
         R"("response":{"add_headers":[],"replace_headers":[],"remove_headers":[]}})"},
        {"body without mode",
         R"({"id":"B","name":"","is_enabled":true,"url_pattern":"a","request":{"add_headers":[],"replace_headers":[],)"
         R"("remove_headers":[],"body":{"replace_with":"x"}},"response":{"add_headers":[],"replace_headers":[],"remove_headers":[]}})"},
        {"mode in snake case",
         R"({"id":"B","name":"","is_enabled":true,"url_pattern":"a","request":{"add_headers":[],"replace_headers":[],)"
         R"("remove_headers":[],"body":{"mode":"find_and_replace","replace_with":"x"}},"response":{"add_headers":[],)"
         R"("replace_headers":[],"remove_headers":[]}})"},
        {"header without value",
         R"({"id":"B","name":"","is_enabled":true,"url_pattern":"a","request":{"add_headers":[{"name":"a"}],)"
         R"("replace_headers":[],"remove_headers":[]},"response":{"add_headers":[],"replace_headers":[],"remove_headers":[]}})"},
        {"status code as text",
         R"({"id":"B","name":"","is_enabled":true,"url_pattern":"a","request":{"add_headers":[],"replace_headers":[],)"
         R"("remove_headers":[]},"response":{"status_code":"418","add_headers":[],"replace_headers":[],"remove_headers":[]}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCore::instance().reset();
        TempFolder folder;
        const QString path = folder.filePath("rewrite_rules.json");
        const QByteArray text = QByteArray::fromStdString("[" + good + "," + c.bad + "]");
        writeFile(path, text);
        RewriteRulesManager manager(path);
        EXPECT_TRUE(manager.rules().isEmpty());
        EXPECT_TRUE(rewritePushes().empty());
        manager.save();
        const QStringList aside = asideFiles(folder, "rewrite_rules.json");
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(folder.filePath(aside.first())), text);
        EXPECT_EQ(readFile(path), "[]");
    }
}

TEST(RewriteRulesManagerTest, CamelCaseAndNullOptionalsLoad) {
    TempFolder folder;
    const QString path = folder.filePath("rewrite_rules.json");
    writeFile(
        path,
        R"([{"id":"C","name":"n","isEnabled":true,"urlPattern":"a","method":null,)"
        R"("request":{"addHeaders":[{"name":"X-A","value":"1"}],"replaceHeaders":[],"removeHeaders":[],"body":null},)"
        R"("response":{"statusCode":null,"addHeaders":[],"replaceHeaders":[],"removeHeaders":[],)"
        R"("body":{"mode":"append","find":null,"replaceWith":"!"}}}])");
    RewriteRulesManager manager(path);
    ASSERT_EQ(manager.rules().size(), 1);
    const RewriteRule& rule = manager.rules()[0];
    EXPECT_FALSE(rule.method.has_value());
    EXPECT_FALSE(rule.request.body.has_value());
    EXPECT_FALSE(rule.response.statusCode.has_value());
    ASSERT_TRUE(rule.response.body.has_value());
    EXPECT_EQ(rule.response.body->mode, BodyReplaceMode::append);
    EXPECT_EQ(rule.response.body->replaceWith, "!");
    EXPECT_EQ(rule.request.addHeaders[0].name, "X-A");
    EXPECT_EQ(rewritePushes().size(), 1u);
}

TEST(RewriteRulesManagerTest, StoreOperationsMatchTheBlockStore) {
    TempFolder folder;
    RewriteRulesManager manager(folder.filePath("rewrite_rules.json"));
    manager.setRules({rewriteRule("A"), rewriteRule("B"), rewriteRule("A")});
    manager.toggle("nope");
    EXPECT_FALSE(manager.update(rewriteRule("nope")));
    EXPECT_TRUE(rewritePushes().empty());
    manager.toggle("A");
    EXPECT_FALSE(manager.rules()[0].isEnabled);
    EXPECT_TRUE(manager.rules()[2].isEnabled);
    manager.setAllEnabled(true);
    EXPECT_TRUE(std::all_of(manager.rules().begin(), manager.rules().end(),
                            [](const RewriteRule& r) { return r.isEnabled; }));
    manager.remove("A");
    EXPECT_EQ(manager.rules().size(), 1);
    EXPECT_EQ(rewritePushes().back(), RewriteRule::listToJson({rewriteRule("B")}).toStdString());
}

TEST(RewriteRuleTest, SummaryCountsEachSide) {
    auto with = [](const std::function<void(RewriteRule&)>& change) {
        RewriteRule rule;
        change(rule);
        return rule;
    };
    const struct {
        RewriteRule rule;
        const char* expected;
    } cases[] = {
        {RewriteRule(), ""},
        {with([](RewriteRule& r) {
             r.request.addHeaders = {RewriteHeaderPair::make("a"), RewriteHeaderPair::make("b")};
             r.response.statusCode = 418;
         }),
         "REQ: 2 \u00B7 RES: 1"},
        {with([](RewriteRule& r) { r.response.body = BodyReplace(); }), "RES: 1"},
        {with([](RewriteRule& r) {
             r.request.addHeaders = {RewriteHeaderPair::make("")}; // counted as stored
             r.request.removeHeaders = {"x"};
             r.response.body = BodyReplace();
         }),
         "REQ: 2 \u00B7 RES: 1"},
        {with([](RewriteRule& r) {
             r.request.replaceHeaders = {RewriteHeaderPair::make("a")};
             r.request.body = BodyReplace();
         }),
         "REQ: 2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.rule.summary(), QString::fromUtf8(c.expected));
    }
}

} // namespace
