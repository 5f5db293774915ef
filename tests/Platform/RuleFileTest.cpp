#include "Platform/RuleFile.h"

#include "Platform/SaveFailureAlerts.h"
#include "TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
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
    const Platform::SaveFailureAlerts alerts(
        [&told](const Platform::AlertOptions& alert) { told.push_back(alert); });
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
}

// A document made while it is written lands whole, in slices, or not at all: a failure at any step and a
// cancel between pieces leave the earlier file byte for byte and no temporary; only a failure is told.
TEST(RuleFile, AStreamedWriteLandsWholeOrLeavesTheEarlierFile) {
    using Platform::RuleFile;
    // Pieces of one entry each, more than two slices in all.
    const QByteArray piece = QByteArray(1000, 'p') + '\n';
    const int pieces = int(RuleFile::writeSlice * 5 / 2 / piece.size());
    struct Case {
        const char* name;
        std::optional<RuleFile::WriteStep> fault;
        int cancelAtPiece;  // -1: never
        int abandonAtPiece; // -1: never; the maker itself stops (a document that cannot be encoded)
        bool written;
        bool told;
    };
    const Case cases[] = {
        {"written", std::nullopt, -1, -1, true, false},
        {"the disk fills up", RuleFile::WriteStep::write, -1, -1, false, true},
        {"the sync fails", RuleFile::WriteStep::sync, -1, -1, false, true},
        {"the rename fails", RuleFile::WriteStep::rename, -1, -1, false, true},
        {"cancelled after the first slice", std::nullopt, pieces / 2, -1, false, false},
        {"cancelled after the last piece", std::nullopt, pieces, -1, false, false},
        {"the maker stops", std::nullopt, -1, pieces / 2, false, false},
    };
    std::vector<Platform::AlertOptions> told;
    const Platform::SaveFailureAlerts alerts(
        [&told](const Platform::AlertOptions& alert) { told.push_back(alert); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        TempFolder folder;
        // A failure is told once per file name until it is saved: each case writes a name of its own.
        const QString name = QStringLiteral("export-%1.har").arg(&c - cases);
        const QString path = folder.filePath(name);
        ASSERT_TRUE(writeFile(path, "earlier"));
        if (c.fault) {
            RuleFile::setFaultForTesting(RuleFile::WriteFault{*c.fault, EIO});
        }
        int made = 0;
        QString error;
        const bool written = RuleFile::writeFileStreamed(
            path,
            [&](const RuleFile::PieceSink& sink) {
                for (made = 0; made < pieces; ++made) {
                    if (made == c.abandonAtPiece) {
                        return false;
                    }
                    if (!sink(piece.constData(), piece.size())) {
                        return true;
                    }
                }
                return true;
            },
            [&] { return c.cancelAtPiece >= 0 && made >= c.cancelAtPiece; }, &error);
        RuleFile::setFaultForTesting(std::nullopt);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{name})
            << "no temporary is left";
        EXPECT_EQ(readFile(path), written ? piece.repeated(pieces) : QByteArray("earlier"));
        EXPECT_EQ(told.size(), c.told ? 1u : 0u);
        EXPECT_EQ(error.isEmpty(), !c.told);
    }
}

} // namespace
