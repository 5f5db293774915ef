#include "Platform/ProcessRunner.h"

#include "ApiClient/Execution/CurlRequestRunner.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace {

// A small script for the real runner, written into the test's own folder.
QString script(const TempFolder& folder, const QString& name, const QByteArray& body) {
    const QString path = folder.filePath(name);
    writeFile(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

std::shared_ptr<ProcessRunner> real = makeQProcessRunner();

} // namespace

TEST(ProcessRunner, AMissingToolComesBackAsStatusOneWithTheReason) {
    const ProcessResult result = real->run("/nonexistent/tool", {"-x"}, 5000);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_FALSE(result.standardError.isEmpty());
    EXPECT_FALSE(result.launched);
}

TEST(ProcessRunner, LargeOutputOnBothStreamsComesBackWhole) {
    TempFolder folder;
    // 500 kB to standard error before anything on standard output: a runner that read standard output alone
    // until the end would leave the child stalled on a full pipe.
    const QString path = script(folder, "chatty.sh",
                                "head -c 500000 /dev/zero | tr '\\0' e >&2; "
                                "head -c 500000 /dev/zero | tr '\\0' o; exit 3\n");
    const ProcessResult result = real->run(path, {}, 60000);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.standardOutput, QString(500000, 'o'));
    EXPECT_EQ(result.standardError, QString(500000, 'e'));
}

TEST(ProcessRunner, InvalidUtf8EmptiesOnlyThatStream) {
    TempFolder folder;
    const QString path = script(folder, "bytes.sh", "printf 'ok\\377\\376'; printf 'caf\\303\\251' >&2\n");
    const ProcessResult result = real->run(path, {}, 10000);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, QString::fromUtf8("café"));
}

TEST(ProcessRunner, ArgumentsArriveUnchangedWithoutAShell) {
    TempFolder folder;
    const QString path = script(folder, "args.sh", "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
    const ProcessResult result =
        real->run(path, {"Bob's LAN", "a b", "$(touch x)", "\"q\"", "; echo hi"}, 10000);
    EXPECT_EQ(result.standardOutput, R"([Bob's LAN][a b][$(touch x)]["q"][; echo hi])");
    EXPECT_FALSE(QFile::exists(folder.filePath("x")));
}

TEST(ProcessRunner, AToolPastItsLimitIsKilled) {
    TempFolder folder;
    const QString path = script(folder, "hang.sh", "echo started; exec sleep 30\n");
    const ProcessResult result = real->run(path, {}, 1000);
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.standardError, "timed out after 1 s");
}

TEST(ProcessRunner, AChildEndedByASignalIsAFailure) {
    TempFolder folder;
    const QString path = script(folder, "killed.sh", "kill -9 $$\n");
    EXPECT_NE(real->run(path, {}, 10000).status, 0);
}

// Each way the app starts a tool, from a worker that read a value its owner frees once the worker has let
// go of it. Starting the child must leave what the worker did before ordered before that: a thread sanitizer
// that lost it reports the free as a race with the read.
TEST(ProcessRunner, AToolStartedOffTheMainThreadKeepsThatThreadsEarlierWorkOrdered) {
    struct Case {
        const char* name;
        std::function<QString()> run;
    };
    const QStringList printRan{"-c", "printf ran"};
    const Case cases[] = {
        {"process runner", [&] { return real->run("/bin/sh", printRan, 10000).standardOutput; }},
        {"curl launcher",
         [&] {
             return QString::fromUtf8(
                 CurlRequestRunner::launchProcess("/bin/sh", printRan, 10000).standardOutput);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = std::make_shared<QString>(QStringLiteral("read first"));
        QString seen;
        QString output;
        std::thread worker([&seen, &output, &c, held = value]() mutable {
            seen = *held;
            output = c.run();
            held.reset();
        });
        worker.join();
        value.reset();
        EXPECT_EQ(seen, "read first");
        EXPECT_EQ(output, "ran");
    }
}

// A tool that cannot be run is answered without starting a child, from any thread: the worker here read a
// value its owner frees once the worker has let go of it. Starting a child from a worker leaves a thread
// sanitizer blind to that worker from then on, and it reports the free as a race with the read.
TEST(ProcessRunner, AToolThatCannotRunIsAnsweredWithoutStartingAChild) {
    TempFolder folder;
    writeFile(folder.filePath("not-executable"), "#!/bin/sh\n");
    struct Case {
        QString path;
        QString reason;
    };
    const Case cases[] = {
        {"/nonexistent/networksetup", "No such file or directory"},
        {folder.filePath("not-executable"), "Permission denied"},
        {folder.path(), "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        auto value = std::make_shared<QString>(QStringLiteral("read first"));
        QString seen;
        ProcessResult result;
        std::thread worker([&seen, &result, &c, held = value]() mutable {
            seen = *held;
            result = real->run(c.path, {"-listallnetworkservices"}, 5000);
            held.reset();
        });
        worker.join();
        value.reset();
        EXPECT_EQ(seen, "read first");
        EXPECT_FALSE(result.launched);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.standardError, c.reason);
    }
}

namespace {

// Takes itself out of service in the middle of its run, as a test's teardown does while a worker still runs a
// tool, and notes whether anyone still holds it then.
class SelfReplacingRunner : public ProcessRunner {
public:
    SelfReplacingRunner(std::weak_ptr<ProcessRunner>& self, bool& heldAfterReplacement)
        : self_(self), heldAfterReplacement_(heldAfterReplacement) {}

    ProcessResult run(const QString&, const QStringList&, int) override {
        std::weak_ptr<ProcessRunner>& self = self_;
        bool& held = heldAfterReplacement_;
        setProcessRunner(nullptr);
        held = !self.expired();
        ProcessResult result;
        result.launched = true;
        result.standardOutput = QStringLiteral("done");
        return result;
    }

private:
    std::weak_ptr<ProcessRunner>& self_;
    bool& heldAfterReplacement_;
};

} // namespace

TEST(ProcessRunner, TheRunnerInUseOutlivesItsReplacementDuringARun) {
    std::weak_ptr<ProcessRunner> self;
    bool heldAfterReplacement = false;
    auto runner = std::make_shared<SelfReplacingRunner>(self, heldAfterReplacement);
    self = runner;
    setProcessRunner(std::move(runner));
    // The process-wide slot is now its only owner.
    const ProcessResult result = processRunner()->run("/bin/true", {}, 1000);
    EXPECT_TRUE(heldAfterReplacement);
    EXPECT_EQ(result.standardOutput, "done");
    EXPECT_TRUE(self.expired());
}

TEST(BootedSimulator, OnlyABootedIosDeviceWithATextUdidCounts) {
    const QList<QPair<QByteArray, std::optional<QString>>> cases = {
        {R"({"devices":{"com.apple.CoreSimulator.SimRuntime.iOS-17-0":[]}})", std::nullopt},
        {R"({"devices":{"com.apple.CoreSimulator.SimRuntime.watchOS-10-0":[{"state":"Booted","udid":"W"}]}})",
         std::nullopt},
        {R"({"devices":{"iOS-17":[{"state":"Shutdown","udid":"A"},{"state":"Booted","udid":"B"}]}})",
         QString("B")},
        {R"({"devices":{"iOS-17":[{"state":"booted","udid":"A"}]}})", std::nullopt},
        {R"({"devices":{"iOS-17":[{"state":"Booted","udid":"A"}, 3]}})", std::nullopt},
        {R"({"devices":{"iOS-17":[{"state":"Booted","udid":7},{"state":"Booted","udid":"C"}]}})",
         std::nullopt},
        {R"({"devices":{"iOS-17":[{"state":"Booted","udid":" D "}]}})", QString(" D ")},
        {R"({"devices":[]})", std::nullopt},
        {R"([1])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& [listing, expected] : cases) {
        EXPECT_EQ(bootedSimulatorUDIDFromListing(listing), expected) << listing.toStdString();
    }
}

TEST(BootedSimulator, AMissingSimulatorToolGivesNothing) {
    // xcrun does not exist here; the lookup runs it through the runner and gets nothing.
    EXPECT_EQ(findBootedSimulatorUDID(), std::nullopt);
}
