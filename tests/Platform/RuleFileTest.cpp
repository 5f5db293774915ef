#include "Platform/RuleFile.h"

#include "TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

TEST(RuleFile, AWriteBeforeAnyReadKeepsTheUnseenFileAside) {
    TempFolder folder;
    const QString path = folder.filePath("rules.json");
    ASSERT_TRUE(writeFile(path, "[\"stored\"]"));
    Platform::RuleFile file(path);
    ASSERT_TRUE(file.write("[\"new\"]"));
    EXPECT_EQ(readFile(path), "[\"new\"]");
    const QStringList aside = QDir(folder.path()).entryList({"rules.json.corrupt-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(folder.filePath(aside.at(0))), "[\"stored\"]");

    ASSERT_TRUE(file.write("[\"newer\"]"));
    EXPECT_EQ(QDir(folder.path()).entryList({"rules.json.corrupt-*"}, QDir::Files).size(), 1)
        << "only the unseen file goes aside";
}

} // namespace
