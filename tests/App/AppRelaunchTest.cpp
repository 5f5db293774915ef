#include "MainWindowTestSupport.h"

#include "App/AppDelegate.h"
#include "App/AppServices.h"
#include "App/OstrevoApp.h"
#include "FakePlatform.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainWindow.h"
#include "Onboarding/ProxyOnboardingModel.h"
#include "Onboarding/Views/ProxyOnboardingView.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

bool startFakeProxy(ProxyManager& proxy) {
    proxy.startProxy();
    return waitUntil([&] { return proxy.isRunning() && !proxy.isStarting(); });
}

// Records the shutdown's steps in order, and never starts a process.
struct RelaunchLog {
    QStringList steps;
    std::function<void()> finishRestore;
    bool startable = true;

    void install(AppDelegate& delegate, ProxyManager& proxy) {
        delegate.setDisableSystemProxy([this](const QString&, std::function<void()> done) {
            steps << "restore asked";
            finishRestore = [this, done] {
                steps << "restored";
                done();
            };
        });
        delegate.setLauncher(AppDelegate::Launcher{
            [this](const QString& program) {
                steps << "can start " + QFileInfo(program).fileName();
                return startable;
            },
            [this, &proxy](const QString& program) {
                steps << QString("start %1 (proxy %2, stops %3)")
                             .arg(QFileInfo(program).fileName(),
                                  proxy.isRunning() ? "running" : "stopped")
                             .arg(FakeCore::instance().callCount("ostrevo_stop"));
                return true;
            }});
    }
};

} // namespace

// The new instance starts only once this one let go of the port and put the system proxy back.
TEST(AppRelaunch, StartsTheNewInstanceAfterTheRestoreAndTheStop) {
    AppServices app{fakePlatform()};
    ASSERT_TRUE(startFakeProxy(app.proxy()));
    AppDelegate delegate(app);
    delegate.setTerminationLimitMs(50);
    RelaunchLog log;
    log.install(delegate, app.proxy());
    int replies = 0;
    ASSERT_TRUE(delegate.applicationShouldRelaunch("/opt/ostrevo/bin/ostrevo", [&] {
        log.steps << "reply";
        ++replies;
    }));
    // A slow restore holds the relaunch back, past the quit limit.
    EXPECT_FALSE(waitUntil([&] { return replies > 0; }, 300));
    ASSERT_TRUE(log.finishRestore);
    log.finishRestore();
    EXPECT_EQ(log.steps, (QStringList{"can start ostrevo", "restore asked", "restored",
                                      "start ostrevo (proxy stopped, stops 1)", "reply"}));
    EXPECT_FALSE(delegate.applicationShouldRelaunch("/opt/ostrevo/bin/ostrevo", {}))
        << "a shutdown already runs";
}

TEST(AppRelaunch, AnExecutableThatCannotStartKeepsThisInstanceRunning) {
    AppServices app{fakePlatform()};
    ASSERT_TRUE(startFakeProxy(app.proxy()));
    AppDelegate delegate(app);
    RelaunchLog log;
    log.startable = false;
    log.install(delegate, app.proxy());
    int replies = 0;
    EXPECT_FALSE(delegate.applicationShouldRelaunch("/usr/bin/open", [&] { ++replies; }));
    EXPECT_EQ(log.steps, QStringList{"can start open"});
    EXPECT_FALSE(delegate.isTerminating());
    EXPECT_TRUE(app.proxy().isRunning());
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_stop"), 0u);
    EXPECT_EQ(replies, 0);
    app.proxy().stopProxy();
}

// The window's first-run guide asks for the relaunch through the application, which starts its own
// executable.
TEST(AppRelaunch, OnboardingRequestGoesThroughTheApplication) {
    auto* app = new OstrevoApp(std::make_unique<AppServices>(fakePlatform()));
    RelaunchLog log;
    log.install(app->delegate(), app->services().proxy());
    app->services().navigation().setOnboardingPresented(true);
    ProxyOnboardingView* onboarding = app->window()->contentView()->onboardingView();
    ASSERT_NE(onboarding, nullptr);
    onboarding->model().relaunchApplication();
    ASSERT_TRUE(log.finishRestore);
    log.finishRestore();
    ASSERT_EQ(log.steps.size(), 4);
    EXPECT_EQ(log.steps[0], "can start " + QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_TRUE(
        log.steps[3].startsWith("start " + QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
    delete app;
}
