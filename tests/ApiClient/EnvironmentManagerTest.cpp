// Environments and globals on disk, the active choice, migration, merging and variable substitution.
#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/ImportExport/CapturedTrafficExport.h"

#include "ApiClientTestSupport.h"
#include "FakePlatform.h"
#include "Platform/UserDefaults.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

class EnvironmentManagerTest : public ::testing::Test {
protected:
    void SetUp() override { Platform::UserDefaults::standard().clearAll(); }
    QString envFile() const { return folder.filePath("api-environments.json"); }
    QString globalsFile() const { return folder.filePath("api-globals.json"); }
    json fileJson(const QString& path) const {
        return json::parse(readFile(path).toStdString(), nullptr, false);
    }
    static bool ownerOnly(const QString& path) {
        const auto p = QFileInfo(path).permissions();
        return !(p & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                      QFileDevice::WriteOther));
    }
    TempFolder folder;
};

TEST_F(EnvironmentManagerTest, NothingStoredMeansEmptyAndNothingWritten) {
    EnvironmentManager m(folder.path(), testSettings());
    EXPECT_TRUE(m.environments().isEmpty());
    EXPECT_TRUE(m.globals().isEmpty());
    EXPECT_FALSE(m.activeEnvironment().has_value());
    EXPECT_FALSE(QFileInfo::exists(envFile()));
    EXPECT_FALSE(QFileInfo::exists(globalsFile()));
}

TEST_F(EnvironmentManagerTest, FilesAreCompactOwnerOnlyAndRoundTrip) {
    {
        EnvironmentManager m(folder.path(), testSettings());
        ApiEnvironment env = m.addEnvironment("Prod", QString("  Shop "));
        EXPECT_EQ(env.collectionScopeKey, std::optional<QString>("shop"));
        env.variables = {EnvVariable::make("token", "secret", true, true)};
        m.updateEnvironment(env);
        m.setGlobals({EnvVariable::make("g", "1")});
        m.saveGlobals();
        m.setActiveEnvironment(env.id);
        EXPECT_EQ(Platform::UserDefaults::standard().string(EnvironmentManager::activeEnvKey),
                  env.id.toString(QUuid::WithoutBraces).toUpper());
    }
    EXPECT_FALSE(readFile(envFile()).contains('\n'));
    EXPECT_TRUE(ownerOnly(envFile()));
    EXPECT_TRUE(ownerOnly(globalsFile()));
    EnvironmentManager again(folder.path(), testSettings());
    ASSERT_EQ(again.environments().size(), 1);
    EXPECT_EQ(again.environments()[0].variables[0].value, "secret");
    EXPECT_EQ(again.globals().size(), 1);
    ASSERT_TRUE(again.activeEnvironment().has_value());
    EXPECT_EQ(again.activeEnvironment()->name, "Prod");
}

TEST_F(EnvironmentManagerTest, BadFilesAreSetAsideBeforeASaveReplacesThem) {
    ApiEnvironment good;
    good.name = "Good";
    writeFile(envFile(), QByteArray::fromStdString(ApiEnvironment::listToJson({good}).dump()));
    writeFile(globalsFile(), "[{\"id\":\"nope\"}]");
    EnvironmentManager m(folder.path(), testSettings());
    EXPECT_EQ(m.environments().size(), 1);
    EXPECT_TRUE(m.globals().isEmpty());
    m.setGlobals({EnvVariable::make("new", "1")});
    m.saveGlobals();
    const QStringList aside = QDir(folder.path()).entryList({"api-globals.json.corrupt-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(folder.filePath(aside[0])), "[{\"id\":\"nope\"}]");
    EXPECT_EQ(fileJson(globalsFile())[0]["key"], "new");
    m.saveGlobals(); // set aside once only
    EXPECT_EQ(QDir(folder.path()).entryList({"api-globals.json.corrupt-*"}).size(), 1);
}

TEST_F(EnvironmentManagerTest, ActiveChoiceUpdateAndDelete) {
    EnvironmentManager m(folder.path(), testSettings());
    const ApiEnvironment a = m.addEnvironment("A", std::nullopt);
    m.setActiveEnvironment(a.id);
    const QByteArray before = readFile(envFile());
    ApiEnvironment unknown;
    unknown.name = "x";
    m.updateEnvironment(unknown);
    EXPECT_EQ(readFile(envFile()), before);
    m.deleteEnvironment(a.id);
    EXPECT_FALSE(m.activeEnvironment().has_value());
    EXPECT_FALSE(Platform::UserDefaults::standard().contains(EnvironmentManager::activeEnvKey));
    m.setActiveEnvironment(QUuid::createUuid());
    m.setActiveEnvironment(std::nullopt);
    EXPECT_FALSE(Platform::UserDefaults::standard().contains(EnvironmentManager::activeEnvKey));
}

TEST_F(EnvironmentManagerTest, MigrationRenamesIntoFreeKeysAndDropsOnlyExactRepeats) {
    ApiEnvironment env;
    env.name = "E";
    env.variables = {EnvVariable::make("base_url_old", " https://api.shop.com "),
                     EnvVariable::make("base_url_old2", "plain words"),
                     EnvVariable::make("token", "1"),
                     EnvVariable::make("token", "1"),
                     EnvVariable::make("token", "2"),
                     EnvVariable::make("base_url", "https://x.test"),
                     EnvVariable::make("base_url_a", "https://api.site.org"),
                     EnvVariable::make("base_url_b", "https://site.org")};
    writeFile(envFile(), QByteArray::fromStdString(ApiEnvironment::listToJson({env}).dump()));
    EnvironmentManager m(folder.path(), testSettings());
    QStringList keys, values;
    for (const auto& v : m.environments()[0].variables) {
        keys << v.key;
        values << v.value;
    }
    EXPECT_EQ(keys, (QStringList{"base_url_shop", "base_url_old2", "token", "token", "base_url",
                                 "base_url_site", "base_url_b"}));
    EXPECT_EQ(values[3], "2"); // a different value under a repeated key is never lost
    EXPECT_EQ(fileJson(envFile())[0]["variables"].size(), 7u);
}

TEST_F(EnvironmentManagerTest, MergeMatchesByIdThenByNameWithinTheSameScope) {
    EnvironmentManager m(folder.path(), testSettings());
    ApiEnvironment prod = m.addEnvironment("Production", QString("shop"));
    prod.variables = {EnvVariable::make("a", "1")};
    m.updateEnvironment(prod);
    const ApiEnvironment otherScope = m.addEnvironment("Production", QString("blog"));
    m.setGlobals({EnvVariable::make("Key", "old", true, true)});

    ApiEnvironment incoming;
    incoming.name = "  production ";
    incoming.collectionScopeKey = "Shop";
    incoming.variables = {EnvVariable::make("a", "2")};
    ApiEnvironment fresh;
    fresh.name = "Production";
    fresh.collectionScopeKey = "payments";
    m.mergeImported(QList<ApiEnvironment>{incoming, fresh},
                    QList<EnvVariable>{EnvVariable::make("Key", "new", false), EnvVariable::make("key", "x"),
                                       EnvVariable::make("  ", "skip")});
    ASSERT_EQ(m.environments().size(), 3);
    EXPECT_EQ(m.environments()[0].id, prod.id);
    EXPECT_EQ(m.environments()[0].name, "  production ");
    EXPECT_NE(m.environments()[0].variables[0].id, incoming.variables[0].id);
    EXPECT_EQ(m.environments()[0].variables[0].value, "2");
    EXPECT_EQ(m.environments()[1], otherScope); // another collection's environment is not touched
    EXPECT_EQ(m.environments()[2].id, fresh.id);
    ASSERT_EQ(m.globals().size(), 2);
    EXPECT_EQ(m.globals()[0].value, "new");
    EXPECT_FALSE(m.globals()[0].isEnabled);
    EXPECT_TRUE(m.globals()[0].isSecret);
    EXPECT_EQ(m.globals()[1].key, "key");
    EXPECT_EQ(fileJson(envFile()).size(), 3u);
}

TEST(SubstituteVariables, Table) {
    const QMap<QString, QString> primary{{"x", "1"}, {"a", "{{x}}"}, {"b", "B"}};
    const QMap<QString, QString> fallback{{"x", "2"}, {"y", "3"}};
    const struct {
        QString in;
        QString out;
    } cases[] = {{"a={{ x }}&b={{y}}&c={{missing}}", "a=1&b=3&c={{missing}}"},
                 {"{{a}}", "{{x}}"},
                 {"{{a and {{b}}", "{{a and {{b}}"},
                 {"{{\tb }}", "B"},
                 {"{{b\n}}", "{{b\n}}"},
                 {"{{{b}}}", "{{{b}}}"},
                 {"{{b}} {{", "B {{"},
                 {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(substituteVariables(primary, fallback, c.in), c.out) << c.in.toStdString();
}

} // namespace
