#pragma once

#include "App/AppServices.h"
#include "FakePlatform.h"
#include "Scripts/ScriptBridge.h"
#include "Scripts/ScriptRulesManager.h"
#include "Scripts/ScriptsServices.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

// Log lines written while a test runs.
inline std::mutex g_logMutex;
inline QStringList g_log;

inline void captureLog(QtMsgType, const QMessageLogContext&, const QString& message) {
    std::lock_guard lock(g_logMutex);
    g_log.append(message);
}

inline void clearLog() {
    std::lock_guard lock(g_logMutex);
    g_log.clear();
}

inline QStringList logLines(const QString& prefix) {
    std::lock_guard lock(g_logMutex);
    QStringList out;
    for (const auto& line : g_log) {
        if (line.startsWith(prefix)) {
            out.append(line);
        }
    }
    return out;
}

// The app with no script rules and its bridge to the core's hooks, the log captured meanwhile.
class ScriptBridgeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        clearLog();
        previousHandler_ = qInstallMessageHandler(captureLog);
        manager().replaceAllRules({});
        bridge_ = std::make_unique<ScriptBridge>(manager());
    }
    void TearDown() override {
        bridge_.reset();
        qInstallMessageHandler(previousHandler_);
    }

    AppServices app{fakePlatform()};
    ScriptRulesManager& manager() { return app.scripts().rules(); }

    QtMessageHandler previousHandler_ = nullptr;
    std::unique_ptr<ScriptBridge> bridge_;
};

inline ScriptRule scriptRule(const QString& id, ScriptRule::AppliesTo phase, const QString& code,
                             const QString& urlPattern = QString()) {
    return ScriptRule{.id = id,
                      .name = "Rule " + id,
                      .isEnabled = true,
                      .urlPattern = urlPattern,
                      .appliesTo = phase,
                      .scriptCode = code};
}
