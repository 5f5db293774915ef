#pragma once

#include "ApiClient/Execution/CurlRunner.h"

#include <QStringList>

// The response head curl wrote, reduced to the final response's status line and headers.
struct ParsedHeaderBlock {
    QString version;
    quint16 statusCode = 0;
    QString statusText;
    HeaderMap headers;

    bool operator==(const ParsedHeaderBlock& other) const = default;
};

// Sends one request by running /usr/bin/curl once; keeps no state between calls.
class CurlRequestRunner final : public CurlRunner {
public:
    static inline const QString curlPath = QStringLiteral("/usr/bin/curl");
    static constexpr qint64 maxBodyBytes = 10485760;

    struct ProcessOutcome {
        bool launched = false;
        QString launchError;
        int exitStatus = 0;
        QByteArray standardOutput;
        QByteArray standardError;
    };
    // Runs the program with the arguments and waits for it to exit.
    using ProcessLauncher =
        std::function<ProcessOutcome(const QString& program, const QStringList& arguments)>;

    // caBundlePath: a CA file curl checks servers against in place of its own store, when the file exists.
    explicit CurlRequestRunner(ProcessLauncher launcher = {}, QString caBundlePath = {});

    // executeViaCurl: the blocking run goes to a pool thread, the result comes back to the main thread.
    void execute(const HttpRequest& request, quint64 timeoutSeconds, const QObject* context,
                 Completion completion) override;

    // The blocking worker; any thread.
    RequestResult runCurl(const HttpRequest& request, quint64 timeoutSeconds) const;

    static ParsedHeaderBlock parseHeaderBlock(const QString& text);
    static void removeTemporaryFiles(const QString& headerPath, const QString& bodyPath,
                                     const std::optional<QString>& requestBodyPath);
    // Refuses what curl could read as something other than one http(s) exchange.
    static std::optional<RequestError> validate(const HttpRequest& request);
    // -H arguments in curl's order: Host and Content-Length dropped, Accept-Encoding reduced.
    static QStringList headerArguments(const HeaderMap& headers);
    static ProcessOutcome launchProcess(const QString& program, const QStringList& arguments,
                                        int waitLimitMs);

private:
public:
    // A failed run's error: the app's own words for what it knows, else curl's message.
    static RequestError failure(const ProcessOutcome& outcome);

private:
    // After curl exited: its status, then the head and body it wrote.
    static RequestResult readResponse(const ProcessOutcome& outcome, const QString& headerPath,
                                      const QString& bodyPath);

    ProcessLauncher launcher_;
    QString caBundlePath_;
};
