// One running copy per user: later launches hand their files to it over the user's own socket.

#include "Platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using Platform::SingleInstance;

namespace {

// A later launch, in a thread of its own as it would be in a process of its own: the running copy answers
// from this thread's event loop while the launch waits.
std::future<SingleInstance::Claim> launchLater(const QString& folder, const QStringList& files) {
    return std::async(std::launch::async, [folder, files] { return SingleInstance(folder).claim(files); });
}

// What the running copy was asked to open by one later launch.
QStringList handedOver(SingleInstance& running, const QString& folder, const QStringList& files,
                       SingleInstance::Claim* claim) {
    QSignalSpy requests(&running, &SingleInstance::openRequested);
    std::future<SingleInstance::Claim> later = launchLater(folder, files);
    const bool asked = requests.wait(10000);
    *claim = later.get();
    return asked ? requests.first().first().toStringList() : QStringList{QStringLiteral("<nothing asked>")};
}

// A socket file with nobody behind it, as a copy killed outright leaves it.
void leaveDeadSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(path));
}

class SingleInstanceTest : public ::testing::Test {
protected:
    QTemporaryDir runtime;
};

TEST_F(SingleInstanceTest, ALaterLaunchHandsItsFilesToTheRunningCopyAndDoesNotRun) {
    SingleInstance running(runtime.path());
    ASSERT_EQ(running.claim({}), SingleInstance::Claim::running);

    const QStringList cases[] = {
        {"/home/u/Downloads/capture.har", "/home/u/rules with spaces.quenpack", QString::fromUtf8("/tmp/ünï.json")},
        {}, // a plain launch: the running copy only shows its window
    };
    for (const QStringList& files : cases) {
        SingleInstance::Claim claim = SingleInstance::Claim::running;
        EXPECT_EQ(handedOver(running, runtime.path(), files, &claim), files);
        EXPECT_EQ(claim, SingleInstance::Claim::handedOver) << files.join(' ').toStdString();
    }
}

TEST_F(SingleInstanceTest, ACopyStillStartingGetsTheFilesOnceItsEventLoopRuns) {
    SingleInstance running(runtime.path());
    ASSERT_EQ(running.claim({}), SingleInstance::Claim::running);
    QSignalSpy requests(&running, &SingleInstance::openRequested);
    // Nothing is read here until the later launch has ended, as while the running copy builds its window.
    EXPECT_EQ(launchLater(runtime.path(), {"/x.har"}).get(), SingleInstance::Claim::handedOver);
    ASSERT_TRUE(requests.wait(10000));
    EXPECT_EQ(requests.first().first().toStringList(), QStringList{"/x.har"});
}

TEST_F(SingleInstanceTest, WhatACrashedCopyLeftDoesNotStopTheNextLaunch) {
    SingleInstance probe(runtime.path());
    leaveDeadSocket(probe.socketPath());
    QFile lock(probe.lockPath());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write("12345\n");
    lock.close();

    SingleInstance next(runtime.path());
    ASSERT_EQ(next.claim({}), SingleInstance::Claim::running);
    SingleInstance::Claim claim = SingleInstance::Claim::running;
    EXPECT_EQ(handedOver(next, runtime.path(), {"/x.har"}, &claim), QStringList{"/x.har"});
    EXPECT_EQ(claim, SingleInstance::Claim::handedOver);
}

TEST_F(SingleInstanceTest, AfterTheRunningCopyLetsGoTheNextLaunchRuns) {
    SingleInstance first(runtime.path());
    ASSERT_EQ(first.claim({}), SingleInstance::Claim::running);
    first.release(); // as a relaunch does just before it starts the new copy
    EXPECT_FALSE(QFile::exists(first.socketPath()));
    EXPECT_EQ(launchLater(runtime.path(), {}).get(), SingleInstance::Claim::running);
}

TEST_F(SingleInstanceTest, ACopyThatHoldsTheLockButDoesNotListenGetsNoFilesAndNoSecondCopyStarts) {
    SingleInstance running(runtime.path());
    ASSERT_EQ(running.claim({}), SingleInstance::Claim::running);
    QFile::remove(running.socketPath()); // someone cleaned the runtime folder
    EXPECT_EQ(launchLater(runtime.path(), {"/x.har"}).get(), SingleInstance::Claim::noAnswer);
}

TEST_F(SingleInstanceTest, OnlyThisUserMayConnectEvenWhenTheFolderIsOpenToAll) {
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                              QFileDevice::ExeGroup);
    SingleInstance running(runtime.path());
    ASSERT_EQ(running.claim({}), SingleInstance::Claim::running);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(running.socketPath()).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u) << std::oct << info.st_mode;

    if (::getuid() != 0) {
        GTEST_SKIP() << "connecting as another user needs root";
    }
    // Another user tries to connect: the child's exit status says whether it got through.
    const QByteArray path = QFile::encodeName(running.socketPath());
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        ::_exit(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "another user could connect";
}

TEST(SingleInstanceArguments, OnlyExistingFilesAreHandedAndAlwaysByAbsolutePath) {
    QTemporaryDir folder;
    QFile(folder.filePath("capture.har")).open(QIODevice::WriteOnly);
    QDir().mkdir(folder.filePath("a folder.har"));
    const QString before = QDir::currentPath();
    QDir::setCurrent(folder.path());
    const QStringList files = SingleInstance::filesFromArguments(
        {"capture.har", "--some-option", "missing.har", "a folder.har", folder.filePath("capture.har")});
    QDir::setCurrent(before);
    EXPECT_EQ(files, (QStringList{folder.filePath("capture.har"), folder.filePath("capture.har")}));
}

} // namespace
