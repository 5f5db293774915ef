#pragma once

#include "ApiClient/Model/ApiTestResult.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// Runs the pre-request and test scripts of API-client requests: a fresh JavaScript engine per run offering
// `console` and `pm`, nothing else (no file, module or network access). Main thread, synchronous, bounded by
// a watchdog. Separate from the script rules' engine.
class ApiClientScriptEngine {
public:
    static constexpr int timeLimitMs = 5000;
    static inline const QString timeoutText = QStringLiteral("Script timed out after 5 seconds");

    struct RunContext {
        QMap<QString, QString> envVars;
        QMap<QString, QString> globalVars;
        QString requestURL;
        QString requestMethod;
        QMap<QString, QString> requestHeaders;
        QString requestBody;
        std::optional<qint64> responseStatusCode;
        std::optional<QMap<QString, QString>> responseHeaders;
        std::optional<QString> responseBody;
    };

    struct RunResult {
        QList<ApiTestResult> testResults;
        QMap<QString, QString> newEnvVars;
        QMap<QString, QString> newGlobalVars;
        QStringList consoleLogs;
        std::optional<QString> error;
    };

    // limitMs: how long a run may take before it is interrupted.
    explicit ApiClientScriptEngine(int limitMs = timeLimitMs) : limitMs_(limitMs) {}

    RunResult run(const QString& script, const RunContext& context) const;

private:
    int limitMs_;
};
