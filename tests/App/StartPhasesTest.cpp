#include "App/AppServices.h"
#include "App/OstrevoApp.h"
#include "Breakpoints/BreakpointBridge.h"
#include "Breakpoints/BreakpointsServices.h"
#include "Certificates/CaTrustStore.h"
#include "Certificates/FakeProcessRunner.h"
#include "FakeCore.h"
#include "FakePlatform.h"
#include "ManualScheduler.h"
#include "Sidebar/PinManager.h"
#include "Sidebar/SidebarServices.h"
#include "SystemProxy/SystemProxyManager.h"
#include "SystemProxy/SystemProxyServices.h"
#include "TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

const char* kPausedRequest =
    R"({"id":"p1","entry_id":"e1","stage":"request","original_request":{"method":"GET",
    "url":"https://a.test/x","path":"/x","version":"HTTP/1.1","headers":{},"body":[],"timestamp":1}})";

} // namespace

// Pauses are announced from the moment the window that shows them is made: not before, however long the
// start takes, and not a moment later.
TEST(StartPhases, PausesAreAnnouncedOnceTheWindowIsMade) {
    FakeCore& core = FakeCore::instance();
    ManualScheduler scheduler;
    auto made = std::make_unique<AppServices>(fakePlatform(scheduler));
    AppServices& services = *made;
    services.initialise();
    scheduler.advance(60'000);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(core.hasActiveBreakpointsCallback());
    EXPECT_FALSE(core.hasBreakpointCallback()) << "no window shows the pause yet";

    OstrevoApp app(std::move(made));
    ASSERT_TRUE(core.hasBreakpointCallback());
    QList<QString> announced;
    QObject::connect(&services.breakpoints().bridge(), &BreakpointBridge::breakpointCreated, &app,
                     [&](const BreakpointState& paused) { announced.append(paused.id); });
    ASSERT_TRUE(core.fireBreakpointHit(kPausedRequest));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(announced, QList<QString>{"p1"});
}

// What the tests make of the application runs no desktop tool: the system proxy and the trust stores they
// get are fakes, whatever the machine has.
TEST(StartPhases, TheTestsPlatformRunsNoProgram) {
    auto runner = std::make_shared<FakeProcessRunner>();
    setProcessRunner(runner);
    struct Case {
        const char* what;
        std::function<void(AppServices& services, std::function<void()> done)> run;
    };
    const Case cases[] = {
        {"restoring the desktop's proxy",
         [](AppServices& services, std::function<void()> done) {
             services.systemProxy().manager().restoreSystemProxy(std::move(done));
         }},
        {"checking the desktop's proxy",
         [](AppServices& services, std::function<void()> done) {
             services.systemProxy().manager().checkProxyStatus([done = std::move(done)](bool) { done(); });
         }},
        {"probing the trust stores",
         [](AppServices& services, std::function<void()> done) {
             services.platform().caTrust->contains(QStringLiteral("00"));
             done();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppServices services{fakePlatform()};
        bool done = false;
        c.run(services, [&done] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        waitForBackgroundWork();
        EXPECT_EQ(runner->runs().size(), 0u);
    }
    setProcessRunner(nullptr);
}

// Making the services and every area's set reaches no core, even with rules stored to hand it: what reads
// them into the core or registers with it waits for initialise() or its first use.
TEST(StartPhases, MakingTheServicesReachesNoCore) {
    FakeCore& core = FakeCore::instance();
    {
        AppServices earlier{fakePlatform()};
        ASSERT_TRUE(earlier.sidebar().pins().pin(QStringLiteral("api.example.com"),
                                                 QStringLiteral("api.example.com"), std::nullopt));
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(earlier.sidebar().pins().pinnedPatterns().size(), 1);
    }
    core.reset();

    AppServices services{fakePlatform()};
    std::vector<std::string> reached;
    for (const FakeCore::Call& call : core.calls()) {
        reached.push_back(call.function);
    }
    EXPECT_EQ(reached, std::vector<std::string>{});
    services.sidebar().pins();
    EXPECT_EQ(core.callCount("ostrevo_restore_pattern"), 1u)
        << "the stored pin reaches the core when first used";
}
