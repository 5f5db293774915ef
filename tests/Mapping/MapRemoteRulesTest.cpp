#include "Mapping/MapRemoteRulesManager.h"

#include "FakeCore.h"
#include "Platform/RuleFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

MapRemoteRule rule(const QString& id, bool enabled = true, std::optional<qint64> port = std::nullopt) {
    return {id, enabled, id + ".example.test", "https", "staging.example.test", port};
}

QStringList coreTexts() {
    QStringList out;
    for (const auto& call : FakeCore::instance().callsTo("ostrevo_set_map_remote_rules")) {
        out.append(QString::fromStdString(call.args.at(0).value()));
    }
    return out;
}

class MapRemoteRulesTest : public ::testing::Test {
protected:
    TempFolder folder_;
    QString path() const { return folder_.filePath("map_remote_rules.json"); }
};

} // namespace

TEST_F(MapRemoteRulesTest, FirstRunWritesNothingUntilTheFirstChange) {
    MapRemoteRulesManager manager(path());
    EXPECT_TRUE(manager.rules().isEmpty());
    EXPECT_TRUE(coreTexts().isEmpty()) << "nothing is sent without a file";
    EXPECT_FALSE(QFile::exists(path()));

    manager.setRules({rule("a"), rule("b", false, 8443)});
    EXPECT_TRUE(manager.save());
    const QByteArray expected =
        R"([{"destinationHost":"staging.example.test","destinationScheme":"https","enabled":true,"id":"a","sourcePattern":"a.example.test"},)"
        R"({"destinationHost":"staging.example.test","destinationPort":8443,"destinationScheme":"https","enabled":false,"id":"b","sourcePattern":"b.example.test"}])";
    EXPECT_EQ(readFile(path()), expected);
    EXPECT_EQ(coreTexts(), QStringList{QString::fromUtf8(expected)}) << "disabled rules go to the engine too";

    manager.setRules({});
    manager.save();
    EXPECT_EQ(readFile(path()), "[]");
    EXPECT_EQ(coreTexts().last(), "[]");
}

TEST_F(MapRemoteRulesTest, LoadingReadsPortsAsGivenAndPushesTheList) {
    ASSERT_TRUE(writeFile(path(),
                          R"([{"id":"n","enabled":true,"sourcePattern":"s","destinationScheme":"http",)"
                          R"("destinationHost":"h","destinationPort":null,"extra":1},)"
                          R"({"id":"z","enabled":false,"sourcePattern":"s","destinationScheme":"x",)"
                          R"("destinationHost":"h","destinationPort":0},)"
                          R"({"id":"m","enabled":true,"sourcePattern":"s","destinationScheme":"https",)"
                          R"("destinationHost":"h","destinationPort":-1}])"));
    MapRemoteRulesManager manager(path());
    ASSERT_EQ(manager.rules().size(), 3);
    EXPECT_FALSE(manager.rules()[0].destinationPort);
    EXPECT_EQ(manager.rules()[1].destinationPort, 0);
    EXPECT_EQ(manager.rules()[2].destinationPort, -1);
    ASSERT_EQ(coreTexts().size(), 1);
    EXPECT_FALSE(coreTexts()[0].contains("null")) << "an absent port is left out, not written as null";
    EXPECT_TRUE(coreTexts()[0].contains(R"("destinationPort":0)"));
}

TEST_F(MapRemoteRulesTest, DamagedFileIsKeptAsideBeforeTheFirstSave) {
    const QByteArray damaged[] = {
        R"([{"id":"a","sourcePattern":"s","destinationScheme":"https","destinationHost":"h"}])",
        R"([{"id":"a","enabled":"yes","sourcePattern":"s","destinationScheme":"https","destinationHost":"h"}])",
        "{not json",
    };
    for (const QByteArray& contents : damaged) {
        TempFolder folder;
        const QString file = folder.filePath("map_remote_rules.json");
        ASSERT_TRUE(writeFile(file, contents));
        FakeCore::instance().reset();
        MapRemoteRulesManager manager(file);
        EXPECT_TRUE(manager.rules().isEmpty()) << contents.toStdString();
        EXPECT_TRUE(coreTexts().isEmpty());
        EXPECT_EQ(readFile(file), contents) << "loading leaves the file alone";

        manager.setRules({rule("new")});
        EXPECT_TRUE(manager.save());
        const QStringList aside =
            QDir(folder.path()).entryList({"map_remote_rules.json.corrupt-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1) << contents.toStdString();
        EXPECT_EQ(readFile(folder.filePath(aside[0])), contents) << "the user's rules are never lost";
        EXPECT_TRUE(readFile(file).contains(R"("id":"new")"));
        manager.save();
        EXPECT_EQ(QDir(folder.path()).entryList({"*.corrupt-*"}, QDir::Files).size(), 1)
            << "only the damaged file is moved aside";
    }
}

TEST_F(MapRemoteRulesTest, UpdateAndToggleActOnTheFirstRuleWithTheId) {
    MapRemoteRulesManager manager(path());
    manager.setRules({rule("a"), rule("dup", true, 1), rule("dup", true, 2)});
    manager.save();
    FakeCore::instance().reset();

    manager.update(rule("ghost"));
    manager.toggle("ghost");
    EXPECT_TRUE(coreTexts().isEmpty()) << "an unknown id changes and sends nothing";

    MapRemoteRule changed = rule("dup", true, 99);
    changed.destinationHost = "other.example.test";
    manager.update(changed);
    EXPECT_EQ(manager.rules()[1], changed);
    EXPECT_EQ(manager.rules()[2].destinationPort, 2);

    manager.toggle("a");
    manager.toggle("a");
    EXPECT_TRUE(manager.rules()[0].enabled);
    EXPECT_EQ(coreTexts().size(), 3);
    EXPECT_EQ(*MapRemoteRule::listFromJson(readFile(path())), manager.rules());
}

// A change the file could not take goes back to the stored list, in the list and in the engine.
TEST_F(MapRemoteRulesTest, AChangeThatCouldNotBeSavedGoesBackToTheStoredList) {
    MapRemoteRulesManager manager(path());
    manager.setRules({rule("a")});
    ASSERT_TRUE(manager.save());
    const QString stored = coreTexts().last();
    int changes = 0;
    QObject::connect(&manager, &MapRemoteRulesManager::rulesChanged, [&] { ++changes; });
    Platform::RuleFile::setFaultForTesting(
        Platform::RuleFile::WriteFault{Platform::RuleFile::WriteStep::rename, ENOSPC});
    manager.toggle("a");
    Platform::RuleFile::setFaultForTesting(std::nullopt);
    EXPECT_EQ(manager.rules(), (QList<MapRemoteRule>{rule("a")}));
    EXPECT_EQ(changes, 2) << "the toggle, then its undoing";
    EXPECT_EQ(coreTexts().last(), stored);
}
