#include "App/ServiceWiring.h"

#include "App/AppServices.h"
#include "Breakpoints/BreakpointBridge.h"
#include "Breakpoints/BreakpointsServices.h"
#include "Certificates/CertificatesServices.h"
#include "Certificates/SslMitmRulesManager.h"
#include "FakeCore.h"
#include "FakePlatform.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/MappingServices.h"
#include "Session/ProxyManager.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The services initialised and wired for one test as the application does, unwired again at its end.
struct SharedWiring {
    SharedWiring() : connections(initialisedAndWired(app)) {}
    static QList<QMetaObject::Connection> initialisedAndWired(AppServices& app) {
        app.initialise();
        return wireRuleServices({app.proxy(), app.certificates().interception(), app.breakpoints().bridge(),
                                 app.mapping().mapLocal()});
    }
    ~SharedWiring() {
        for (const auto& connection : connections) {
            QObject::disconnect(connection);
        }
    }
    AppServices app{fakePlatform()};
    QList<QMetaObject::Connection> connections;
};

} // namespace

TEST(ServiceWiring, TheCoreIsReachedOnlyOnceInitialisedAndInitialisedBeforeItsCallbacksAreSet) {
    auto& core = FakeCore::instance();
    AppServices app{fakePlatform()};
    app.proxy();
    app.breakpoints().bridge();
    EXPECT_TRUE(core.calls().empty()) << "making the services leaves the core alone";
    EXPECT_FALSE(core.hasTrafficCallback());

    app.initialise();
    std::vector<std::string> order;
    for (const auto& call : core.calls()) {
        order.push_back(call.function);
    }
    const auto position = [&](const char* function) {
        return std::find(order.begin(), order.end(), function) - order.begin();
    };
    ASSERT_LT(position("ostrevo_init"), std::ssize(order));
    EXPECT_LT(position("ostrevo_init"), position("ostrevo_set_breakpoint_rules_path"));
    EXPECT_TRUE(core.hasTrafficCallback());
    EXPECT_TRUE(core.hasRulesChangedCallback());
    EXPECT_TRUE(core.hasActiveBreakpointsCallback());
}

TEST(ServiceWiring, InitialisedCoreHandsBackInterceptionRulesAndLoadsMapLocal) {
    auto& core = FakeCore::instance();
    core.queueReply("ostrevo_get_all_mappings",
                    R"([{"id":"m1","name":"m1","method":"GET","url":"https://a.test/x","path":"/x","host":"a.test",)"
                    R"("matchMode":"exact","includeSubpaths":false,"isEnabled":true,"statusCode":200,)"
                    R"("contentType":"text/plain","createdAt":1}])");
    SharedWiring wiring;
    EXPECT_GE(core.callCount("ostrevo_get_ssl_mitm_rules"), 1u) << "rules read back after init";
    MapLocalManager& mapLocal = wiring.app.mapping().mapLocal();
    ASSERT_TRUE(waitUntil([&] { return mapLocal.requestMappings().size() == 1; }));
    EXPECT_EQ(mapLocal.requestMappings().first().id, "m1");
}

TEST(ServiceWiring, ConfirmedStartHandsTheRulesToTheCore) {
    auto& core = FakeCore::instance();
    SharedWiring wiring;
    auto& proxy = wiring.app.proxy();
    const size_t pathsBefore = core.callCount("ostrevo_set_breakpoint_rules_path");
    const size_t rulesBefore = core.callCount("ostrevo_set_ssl_mitm_rules");
    proxy.startProxy();
    EXPECT_EQ(core.callCount("ostrevo_set_breakpoint_rules_path"), pathsBefore) << "not before the start is confirmed";
    ASSERT_TRUE(waitUntil([&] { return proxy.isRunning() && !proxy.isStarting(); }));
    EXPECT_EQ(core.callCount("ostrevo_set_breakpoint_rules_path"), pathsBefore + 1);
    EXPECT_EQ(core.callCount("ostrevo_set_ssl_mitm_rules"), rulesBefore + 1);
}

TEST(ServiceWiring, FailedStartHandsNothingToTheCore) {
    auto& core = FakeCore::instance();
    core.setReply("ostrevo_get_start_error", "Could not listen on port 9090: Address already in use");
    SharedWiring wiring;
    auto& proxy = wiring.app.proxy();
    const size_t pathsBefore = core.callCount("ostrevo_set_breakpoint_rules_path");
    proxy.startProxy();
    ASSERT_TRUE(waitUntil([&] { return !proxy.isStarting(); }));
    EXPECT_EQ(core.callCount("ostrevo_set_breakpoint_rules_path"), pathsBefore);
}
