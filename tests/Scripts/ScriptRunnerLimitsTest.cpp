// What a script cannot do to the proxy: run for ever, reach files or processes, or hold up exchanges that
// no rule of it matches.
#include "Scripts/ScriptRulesManager.h"

#include "FakeCore.h"
#include "ScriptBridgeFixture.h"
#include "TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <mutex>
#include <thread>

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

std::string requestTo(const std::string& url) {
    return json{{"url", url}, {"method", "GET"}, {"headers", {{"Accept", "*/*"}}}, {"body", ""}}.dump();
}

const std::string kRequest = requestTo("https://api.test/users/7");
const std::string kResponse = R"({"statusCode":200,"headers":{"Content-Type":"text/plain"},"body":"hello"})";

class ScriptRunnerLimits : public ScriptBridgeFixture {
protected:
    void TearDown() override {
        manager().setTimeLimit(ScriptRulesManager::scriptTimeLimit);
        manager().replaceAllRules({});
        ScriptBridgeFixture::TearDown();
    }

    // The hook of the phase as the core calls it, from a thread of its own.
    static std::optional<json> hook(ScriptRule::AppliesTo phase, const std::string& request = kRequest) {
        auto& core = FakeCore::instance();
        const auto reply = phase == ScriptRule::AppliesTo::request
                               ? core.callRequestHook(request)
                               : core.callResponseHook(request, kResponse);
        return reply ? std::optional<json>(json::parse(*reply)) : std::nullopt;
    }
};

TEST_F(ScriptRunnerLimits, ALoopingRuleIsStoppedOnceAndSkippedUntilItChanges) {
    using Phase = ScriptRule::AppliesTo;
    const struct {
        const char* what;
        Phase phase;
        const char* loopingCode;
    } cases[] = {
        {"request call", Phase::request, "function modifyRequest(r) { while (true) {} }"},
        {"response call", Phase::response, "function modifyResponse(q, r) { while (true) {} }"},
        {"top-level code", Phase::both, "while (true) {}"},
        {"reading the result", Phase::request,
         "function modifyRequest(r) { return { url: { toString: function () { while (true) {} } } }; }"},
        {"a catch cannot keep it going", Phase::response,
         "function modifyResponse(q, r) { try { while (true) {} } catch (e) {} return r; }"},
    };
    manager().setTimeLimit(200ms);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearLog();
        const Phase phase = c.phase == Phase::both ? Phase::request : c.phase;
        ScriptRule looping = scriptRule("loop", c.phase, QString::fromUtf8(c.loopingCode));
        const ScriptRule second =
            scriptRule("second", Phase::both,
                       "function modifyRequest(r) { r.headers['X-Second'] = 'ran'; return r; }\n"
                       "function modifyResponse(q, r) { r.headers['X-Second'] = 'ran'; return r; }");
        manager().replaceAllRules({looping, second});

        for (int call = 0; call < 2; ++call) {
            const auto reply = hook(phase);
            ASSERT_TRUE(reply) << "call " << call;
            EXPECT_EQ(reply->at("headers").at("X-Second"), "ran") << "call " << call;
            EXPECT_EQ(reply->at("headers").at(phase == Phase::request ? "Accept" : "Content-Type"),
                      phase == Phase::request ? "*/*" : "text/plain");
        }
        EXPECT_EQ(logLines("[ScriptEngine] Rule 'Rule loop': "),
                  QStringList{"[ScriptEngine] Rule 'Rule loop': stopped after running longer than 200 ms; it "
                              "will not run again until the rule is changed"})
            << "one time-out, not one per exchange";
        EXPECT_TRUE(logLines("[ScriptEngine] Rule 'Rule second'").isEmpty());

        looping.scriptCode = "function modifyRequest(r) { r.body = 'fixed'; return r; }\n"
                             "function modifyResponse(q, r) { r.body = 'fixed'; return r; }";
        ASSERT_TRUE(manager().update(looping));
        EXPECT_EQ(hook(phase)->at("body"), "fixed") << "an edited rule runs again";
    }
}

TEST_F(ScriptRunnerLimits, ScriptsReachNoFileProcessOrApplicationObject) {
    const struct {
        const char* attempt;
        const char* code;
    } cases[] = {
        {"module import", "import('/etc/hostname').then(function (m) { leaked = m; });\n"
                          "function modifyRequest(r) { r.body = 'escaped'; return r; }"},
        {"static import", "import * as fs from '/etc/hostname';\n"
                          "function modifyRequest(r) { r.body = 'escaped'; return r; }"},
        {"Qt object",
         "function modifyRequest(r) { Qt.include('/etc/hostname'); r.body = 'escaped'; return r; }"},
        {"require", "function modifyRequest(r) { require('fs'); r.body = 'escaped'; return r; }"},
        {"XMLHttpRequest", "function modifyRequest(r) { var x = new XMLHttpRequest(); x.open('GET', "
                           "'file:///etc/hostname', false); r.body = 'escaped'; return r; }"},
        {"print and gc", "function modifyRequest(r) { print('x'); gc(); r.body = 'escaped'; return r; }"},
        {"the log sink", "function modifyRequest(r) {\n"
                         "  var found = [log, console, console.log, this].filter(function (o) {\n"
                         "    return o && (o.deleteLater || o.objectName !== undefined || o.sink); });\n"
                         "  found[0].deleteLater(); r.body = 'escaped'; return r; }"},
    };
    for (const auto& c : cases) {
        manager().replaceAllRules(
            {scriptRule("sandbox", ScriptRule::AppliesTo::request, QString::fromUtf8(c.code))});
        EXPECT_FALSE(hook(ScriptRule::AppliesTo::request)) << c.attempt << ": the rule gives no result";
    }
    // log still works after a script went looking for what is behind it.
    manager().replaceAllRules(
        {scriptRule("log", ScriptRule::AppliesTo::request,
                    "function modifyRequest(r) { console.log('still here'); return r; }")});
    EXPECT_TRUE(hook(ScriptRule::AppliesTo::request));
    EXPECT_EQ(logLines("[Script] "), QStringList{"[Script] still here"});
}

TEST_F(ScriptRunnerLimits, AnExchangeNoRuleMatchesDoesNotWaitForARunningScript) {
    manager().setTimeLimit(120s);
    manager().replaceAllRules(
        {scriptRule("slow", ScriptRule::AppliesTo::request,
                    "function modifyRequest(r) { log('looping'); while (true) {} }", "slow.test")});
    auto slow = std::async(std::launch::async, [] {
        return hook(ScriptRule::AppliesTo::request, requestTo("https://slow.test/a"));
    });
    ASSERT_TRUE(waitUntil([] { return !logLines("[Script] looping").isEmpty(); }));

    EXPECT_FALSE(hook(ScriptRule::AppliesTo::request, requestTo("https://fast.test/b")));
    EXPECT_NE(slow.wait_for(0s), std::future_status::ready) << "the looping script was still running";

    manager().setTimeLimit(10ms); // ends the running script at once
    ASSERT_EQ(slow.wait_for(60s), std::future_status::ready);
    EXPECT_FALSE(slow.get()) << "its own request goes on unchanged";
}

// Turning a rule off, editing, deleting or replacing rules takes effect at once, even while a script is
// stuck in a loop; what runs next follows the change.
TEST_F(ScriptRunnerLimits, RuleChangesDoNotWaitForARunningScript) {
    const ScriptRule looping = scriptRule("loop", ScriptRule::AppliesTo::request,
                                          "function modifyRequest(r) { log('looping'); while (true) {} }",
                                          "slow.test");
    const ScriptRule marker = scriptRule("marker", ScriptRule::AppliesTo::request,
                                         "var runs = 0;\n"
                                         "function modifyRequest(r) { runs++; r.body = 'run ' + runs; return r; }",
                                         "a.test");
    using Change = std::function<void()>;
    const struct {
        const char* change;
        Change apply;
        QString bodyAfter; // of the next request to a.test once the loop has ended; "" when unchanged
    } cases[] = {
        {"switch the looping rule off",
         [&] {
             ScriptRule off = looping;
             off.isEnabled = false;
             ASSERT_TRUE(manager().update(off));
         },
         "run 2"},
        {"edit the marker", [&] { ASSERT_TRUE(manager().update(marker)); }, "run 1"},
        {"delete the marker", [&] { manager().deleteRule(marker); }, ""},
        {"replace every rule", [&] { manager().replaceAllRules({marker}); }, "run 1"},
        {"switch the marker off in place", [&] { manager().setEnabledAt(1, false); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        clearLog();
        manager().setTimeLimit(30s);
        manager().replaceAllRules({looping, marker});
        ASSERT_EQ(hook(ScriptRule::AppliesTo::request, requestTo("https://a.test/"))->at("body"), "run 1");
        auto slow = std::async(std::launch::async, [] {
            return hook(ScriptRule::AppliesTo::request, requestTo("https://slow.test/a"));
        });
        ASSERT_TRUE(waitUntil([] { return !logLines("[Script] looping").isEmpty(); }));

        c.apply();
        EXPECT_NE(slow.wait_for(0s), std::future_status::ready) << "the change came back before the loop ended";

        manager().setTimeLimit(10ms); // ends the running script at once
        ASSERT_EQ(slow.wait_for(60s), std::future_status::ready);
        slow.get();
        manager().setTimeLimit(30s); // the next run is not cut short on a busy machine
        const auto next = hook(ScriptRule::AppliesTo::request, requestTo("https://a.test/"));
        if (c.bodyAfter.isEmpty()) {
            EXPECT_FALSE(next);
        } else {
            ASSERT_TRUE(next);
            EXPECT_EQ(QString::fromStdString(next->at("body").get<std::string>()), c.bodyAfter);
        }
    }
}

TEST_F(ScriptRunnerLimits, HooksOnSeveralThreadsWhileTheRuleIsEdited) {
    const auto version = [](int n) {
        return scriptRule(
            "v", ScriptRule::AppliesTo::both,
            QString("var calls = 0; function modifyRequest(r) { calls++; r.body = 'v%1'; return r; }\n"
                    "function modifyResponse(q, r) { r.body = 'v%1:' + q.url; return r; }")
                .arg(n));
    };
    manager().replaceAllRules({version(0)});
    std::atomic<bool> editing{true};
    std::mutex failuresMutex;
    QStringList failures;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            int calls = 0;
            while (editing.load() || calls < 20) {
                ++calls;
                const bool request = (calls + t) % 2 == 0;
                const auto reply = request ? FakeCore::instance().callRequestHook(kRequest)
                                           : FakeCore::instance().callResponseHook(kRequest, kResponse);
                const QString body =
                    reply ? QString::fromStdString(json::parse(*reply).at("body").get<std::string>())
                          : "<null>";
                const bool ok = request ? body.startsWith("v")
                                        : body.startsWith("v") && body.endsWith(":https://api.test/users/7");
                if (!ok) {
                    std::lock_guard lock(failuresMutex);
                    failures << body;
                }
            }
        });
    }
    for (int n = 1; n <= 30; ++n) {
        ASSERT_TRUE(manager().update(version(n)));
        QCoreApplication::processEvents();
    }
    editing = false;
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join(", ").toStdString();
    EXPECT_EQ(hook(ScriptRule::AppliesTo::request)->at("body"), "v30") << "the last edit is what runs";
}

} // namespace
