#include "SystemProxy/SystemProxyManager.h"
#include "FakePlatform.h"
#include "Platform/ProcessRunner.h"
#include "Session/ProxyManager.h"
#include "SystemProxy/HelperToolManager.h"
#include "SystemProxy/MacSystemProxyService.h"

#include "App/QuitSignals.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "TestSupport.h"

#include <QMutex>
#include <QStringList>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

// Records command lines; the configuration tool exists only when the test says so.
class ToolRunner : public ProcessRunner {
public:
    explicit ToolRunner(bool toolPresent) : toolPresent_(toolPresent) {}
    ProcessResult run(const QString& program, const QStringList& arguments, int) override {
        QMutexLocker lock(&mutex_);
        commands_ << (QStringList{program} + arguments).join(QLatin1Char(' '));
        return {};
    }
    bool isAvailable(const QString&) const override { return toolPresent_; }
    QStringList commands() {
        QMutexLocker lock(&mutex_);
        return commands_;
    }

private:
    bool toolPresent_;
    QMutex mutex_;
    QStringList commands_;
};

// Messages arrive from the manager's background work too, so the list is guarded.
QMutex g_messagesMutex;
QStringList g_messages;
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    QMutexLocker lock(&g_messagesMutex);
    g_messages << message;
}
QStringList capturedMessages() {
    QMutexLocker lock(&g_messagesMutex);
    return g_messages;
}
void clearMessages() {
    QMutexLocker lock(&g_messagesMutex);
    g_messages.clear();
}

int applyAndCountNotices(SystemProxyManager& manager) {
    bool finished = false;
    manager.applySystemProxyIfNeeded([&] { finished = true; });
    EXPECT_TRUE(waitUntil([&] { return finished; }));
    waitForBackgroundWork();
    return static_cast<int>(capturedMessages().count(QString::fromLatin1(SystemProxyManager::unmanagedNotice)));
}

} // namespace

TEST(SystemProxyOnThisSystem, WithoutTheToolItSaysSoOnceAndRunsNothing) {
    auto runner = std::make_shared<ToolRunner>(false);
    setProcessRunner(runner);
    clearMessages();
    QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    HelperToolManager helper{testSettings()};
    ProxyManager proxy{Platform::Scheduler::standard()};
    SystemProxyManager manager(proxy, helper, std::make_shared<MacSystemProxyService>(),
                               Platform::Scheduler::standard(), testSettings());

    EXPECT_EQ(applyAndCountNotices(manager), 1);
    EXPECT_EQ(applyAndCountNotices(manager), 1) << "a later launch says nothing more";
    for (const QString& command : runner->commands()) {
        EXPECT_FALSE(command.startsWith("/bin/bash")) << "no enable attempt: " << command.toStdString();
    }
    EXPECT_FALSE(capturedMessages().join("\n").contains("enableProxy failed"));
    EXPECT_FALSE(Platform::UserDefaults::standard().boolValue(SystemProxyManager::hasShownProxyPermissionKey))
        << "no permission sheet for a proxy that cannot be set";

    waitForBackgroundWork();
    qInstallMessageHandler(previous);
    setProcessRunner(nullptr);
}

TEST(SystemProxyOnThisSystem, WithTheToolTheEnabledProxyIsChecked) {
    auto runner = std::make_shared<ToolRunner>(true);
    setProcessRunner(runner);
    clearMessages();
    QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    HelperToolManager helper{testSettings()};
    ProxyManager proxy{Platform::Scheduler::standard()};
    SystemProxyManager manager(proxy, helper, std::make_shared<MacSystemProxyService>(),
                               Platform::Scheduler::standard(), testSettings());

    EXPECT_EQ(applyAndCountNotices(manager), 0);
    EXPECT_TRUE(runner->commands().join("\n").contains("/usr/sbin/networksetup"))
        << "the proxy state is checked with the tool";

    waitForBackgroundWork();
    qInstallMessageHandler(previous);
    setProcessRunner(nullptr);
}

TEST(QuitSignalsTest, EachSignalTakesTheOrderlyQuit) {
    int quits = 0;
    {
        QuitSignals handler([&] { ++quits; });
        for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
            const int before = quits;
            raise(number);
            ASSERT_TRUE(waitUntil([&] { return quits > before; })) << number;
        }
    }
    EXPECT_EQ(quits, 3);
}
