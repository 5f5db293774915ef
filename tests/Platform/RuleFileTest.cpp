#include "Platform/RuleFile.h"

#include "Platform/SaveFailures.h"
#include "TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <vector>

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

TEST(RuleFile, ACancelledWriteLeavesTheEarlierFileAndNoTemporary) {
    // Two and a half slices: asked before each of the three slices and once more before the rename.
    const QByteArray document(Platform::RuleFile::writeSlice * 5 / 2, 'd');
    struct Case {
        const char* name;
        int cancelAtQuestion; // 0: never
        bool earlierFile;
        int questions;
    };
    const Case cases[] = {
        {"before any byte", 1, false, 1},
        {"after the first slice", 2, false, 2},
        {"after the last slice", 4, false, 4},
        {"after the first slice, over an earlier file", 2, true, 2},
        {"not cancelled", 0, true, 4},
    };
    std::vector<Platform::AlertOptions> told;
    Platform::SaveFailures::setSink([&told](const Platform::AlertOptions& alert) { told.push_back(alert); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const QString path = folder.filePath("export.har");
        if (c.earlierFile) {
            ASSERT_TRUE(writeFile(path, "earlier"));
        }
        int questions = 0;
        const bool written = Platform::RuleFile::writeFileCancellable(path, document, [&] {
            return ++questions == c.cancelAtQuestion;
        });
        EXPECT_EQ(written, c.cancelAtQuestion == 0);
        EXPECT_EQ(questions, c.questions);
        const QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        EXPECT_EQ(left, c.earlierFile ? QStringList{"export.har"} : QStringList{});
        if (c.earlierFile) {
            EXPECT_EQ(readFile(path), written ? document : QByteArray("earlier"));
        }
    }
    EXPECT_TRUE(told.empty()) << "a cancel is no failure";
    Platform::SaveFailures::setSink({});
}

} // namespace
