// The helper that runs as root is started only when nobody but root could have changed it.

#include "Platform/RootOnlyFile.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using Platform::RootOnlyFile;
using Kind = RootOnlyFile::Verdict::Kind;

namespace {

constexpr unsigned root = 0;
constexpr unsigned user = 1000;

RootOnlyFile::Status file(unsigned owner, unsigned permissions) {
    return {owner, S_IFREG | permissions};
}
RootOnlyFile::Status folder(unsigned owner, unsigned permissions) {
    return {owner, S_IFDIR | permissions};
}

// A machine described by what lstat() says of each path.
RootOnlyFile onMachine(QMap<QString, RootOnlyFile::Status> paths) {
    return RootOnlyFile([paths](const QString& path) -> std::optional<RootOnlyFile::Status> {
        if (!paths.contains(path)) {
            return std::nullopt;
        }
        return paths.value(path);
    });
}

TEST(RootOnlyFile, OnlyAFileThatRootAloneCouldHaveChangedMayRunAsRoot) {
    const QString helper = "/usr/local/libexec/ostrevo/ostrevo-helper";
    const QMap<QString, RootOnlyFile::Status> sound{
        {"/", folder(root, 0755)},
        {"/usr", folder(root, 0755)},
        {"/usr/local", folder(root, 0755)},
        {"/usr/local/libexec", folder(root, 0755)},
        {"/usr/local/libexec/ostrevo", folder(root, 0755)},
        {helper, file(root, 0755)},
    };
    struct Case {
        const char* name;
        QString path;
        RootOnlyFile::Status status;
        Kind expected;
        QString blamed;
    };
    const Case cases[] = {
        {"installed by root", helper, file(root, 0755), Kind::rootOnly, {}},
        {"read-only for root too", helper, file(root, 0555), Kind::rootOnly, {}},
        {"the user's own file", helper, file(user, 0755), Kind::changeable, helper},
        {"root's file the group may write", helper, file(root, 0775), Kind::changeable, helper},
        {"root's file anyone may write", helper, file(root, 0757), Kind::changeable, helper},
        {"a link in its place", helper, {root, S_IFLNK | 0777}, Kind::changeable, helper},
        {"a folder in its place", helper, folder(root, 0755), Kind::changeable, helper},
        {"its folder belongs to the user", "/usr/local/libexec/ostrevo", folder(user, 0755), Kind::changeable,
         "/usr/local/libexec/ostrevo"},
        {"its folder is open to the group", "/usr/local/libexec", folder(root, 0775), Kind::changeable,
         "/usr/local/libexec"},
        {"a folder far above is open to all", "/usr", folder(root, 0777), Kind::changeable, "/usr"},
        {"a folder open to all with the sticky bit", "/usr/local", folder(root, 01777), Kind::rootOnly, {}},
        {"a sticky folder of the user's", "/usr/local", folder(user, 01777), Kind::changeable, "/usr/local"},
        {"the root folder belongs to the user", "/", folder(user, 0755), Kind::changeable, "/"},
    };
    for (const Case& c : cases) {
        QMap<QString, RootOnlyFile::Status> machine = sound;
        machine.insert(c.path, c.status);
        const RootOnlyFile::Verdict verdict = onMachine(machine).check(helper);
        EXPECT_EQ(verdict.kind, c.expected) << c.name;
        EXPECT_EQ(verdict.path, c.blamed) << c.name;
    }

    QMap<QString, RootOnlyFile::Status> missing = sound;
    missing.remove(helper);
    EXPECT_EQ(onMachine(missing).check(helper).kind, Kind::missing);
    EXPECT_EQ(onMachine(sound).check("ostrevo-helper").kind, Kind::changeable) << "a relative path";
    EXPECT_EQ(onMachine(sound).check("/usr/local/libexec/ostrevo/../ostrevo/ostrevo-helper").kind, Kind::rootOnly);
}

// The same on real files: the test runs as root here and in CI, so it can give a file to another user.
TEST(RootOnlyFile, RealFilesAreJudgedByTheirOwnerAndPermissions) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "giving files to another user needs root";
    }
    QTemporaryDir temporary; // in /tmp: open to all, with the sticky bit
    ASSERT_TRUE(temporary.isValid());
    const QString folderPath = temporary.filePath("libexec");
    ASSERT_TRUE(QDir().mkdir(folderPath));
    const QString helper = folderPath + "/ostrevo-helper";
    QFile(helper).open(QIODevice::WriteOnly);

    struct Case {
        const char* name;
        unsigned fileOwner;
        unsigned fileMode;
        unsigned folderOwner;
        unsigned folderMode;
        Kind expected;
    };
    const Case cases[] = {
        {"root's, in root's folder", root, 0755, root, 0755, Kind::rootOnly},
        {"the user's", 65534, 0755, root, 0755, Kind::changeable},
        {"anyone may write it", root, 0777, root, 0755, Kind::changeable},
        {"in the user's folder", root, 0755, 65534, 0755, Kind::changeable},
        {"in a folder anyone may write", root, 0755, root, 0777, Kind::changeable},
    };
    const RootOnlyFile check;
    for (const Case& c : cases) {
        ASSERT_EQ(::chown(QFile::encodeName(helper).constData(), c.fileOwner, 0), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(helper).constData(), c.fileMode), 0);
        ASSERT_EQ(::chown(QFile::encodeName(folderPath).constData(), c.folderOwner, 0), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folderPath).constData(), c.folderMode), 0);
        const Kind kind = check.check(helper).kind;
        EXPECT_EQ(kind, c.expected) << c.name;
    }
    EXPECT_EQ(check.check(folderPath + "/not-there").kind, Kind::missing);
}

} // namespace
