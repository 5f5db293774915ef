#include "tls/AtomicFile.h"

#include "TlsTestSupport.h"

#include <sys/stat.h>
#include <vector>

namespace ostrevo::core {
namespace {

using namespace ostrevo::core::testing;

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

TEST(AtomicFile, WritesExactBytesAndModeWhateverTheUmask) {
    struct Case {
        mode_t umask;
        unsigned mode;
    };
    for (const Case c : {Case{077, 0644}, Case{022, 0600}, Case{0, 0600}, Case{027, 0644}}) {
        TempDir dir;
        ScopedUmask mask(c.umask);
        const auto file = dir.path() / "rules.json";
        const std::string data = std::string("{\"a\":1}\n") + std::string(1, '\0') + "tail";
        std::string error;
        ASSERT_TRUE(writeFileAtomically(file, data, c.mode, &error)) << error;
        EXPECT_EQ(slurp(file), data);
        EXPECT_EQ(fileMode(file), c.mode) << "umask " << std::oct << c.umask;
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"rules.json"});
    }
}

TEST(AtomicFile, ReplacesExistingFileAndLeavesNoTemporaryBehind) {
    TempDir dir;
    const auto file = dir.path() / "ca-key.pem";
    spill(file, "old content that is longer than the new one");
    ::chmod(file.c_str(), 0644);
    ASSERT_TRUE(writeFileAtomically(file, "new", 0600));
    EXPECT_EQ(slurp(file), "new");
    EXPECT_EQ(fileMode(file), 0600u);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"ca-key.pem"});
}

TEST(AtomicFile, FailureReportsAndKeepsTheFolderClean) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(writeFileAtomically(dir.path() / "missing" / "x.json", "x", 0644, &error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));

    // A folder in the way of the target: the rename fails and the temporary file is removed.
    fs::create_directory(dir.path() / "taken");
    spill(dir.path() / "taken" / "inside", "keep");
    error.clear();
    EXPECT_FALSE(writeFileAtomically(dir.path() / "taken", "x", 0644, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"taken"});
    EXPECT_EQ(slurp(dir.path() / "taken" / "inside"), "keep");
}

TEST(AtomicFile, CorruptFileIsRenamedAsideWithItsBytes) {
    TempDir dir;
    const auto file = dir.path() / "ssl_mitm_rules.json";
    spill(file, "first broken");
    renameAsideCorrupt(file);
    EXPECT_FALSE(fs::exists(file));
    spill(file, "second broken");
    renameAsideCorrupt(file); // may well happen within the same second
    EXPECT_FALSE(fs::exists(file));

    std::vector<std::string> contents;
    for (const auto& name : namesIn(dir.path())) {
        EXPECT_TRUE(isAsideName(name, "ssl_mitm_rules.json")) << name;
        contents.push_back(slurp(dir.path() / name));
    }
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first broken", "second broken"}));

    renameAsideCorrupt(dir.path() / "absent.json"); // nothing to do
    EXPECT_EQ(namesIn(dir.path()).size(), 2u);
}

TEST(AtomicFile, ReadWholeFileTellsMissingFromUnreadable) {
    TempDir dir;
    bool missing = false;
    EXPECT_FALSE(readWholeFile(dir.path() / "none", &missing));
    EXPECT_TRUE(missing);
    EXPECT_FALSE(readWholeFile(dir.path(), &missing)); // a folder is not a readable file
    EXPECT_FALSE(missing);
    spill(dir.path() / "f", std::string("a\0b", 3));
    EXPECT_EQ(readWholeFile(dir.path() / "f", &missing), std::string("a\0b", 3));
}

TEST(AtomicFile, DataFolderCreatedPrivate) {
    TempDir dir;
    ScopedUmask mask(0);
    const auto nested = dir.path() / "a" / "Ostrevo";
    ASSERT_TRUE(createDataDirectory(nested));
    EXPECT_EQ(fileMode(nested), 0700u);
    EXPECT_EQ(fileMode(dir.path() / "a"), 0700u);
    spill(dir.path() / "file", "x");
    std::string error;
    EXPECT_FALSE(createDataDirectory(dir.path() / "file" / "sub", &error));
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace ostrevo::core
