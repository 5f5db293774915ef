#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Runs system tools (networksetup, scutil, xcrun). Behind an interface so tests can record the exact argument
// vectors and script the answers; where a tool is missing the run reports that it could not be launched.
struct ProcessResult {
    // Termination status; 1 when the tool could not be launched, -1 when the time limit ended it.
    int status = 1;
    QString standardOutput; // empty when the bytes are not valid UTF-8
    QString standardError;  // the launch error's description when it could not be launched
    bool launched = false;
};

class ProcessRunner {
public:
    // Every tool gets a limit: a hung tool must not hold a worker (or quitting) forever.
    static constexpr int defaultTimeLimitMs = 30000;

    virtual ~ProcessRunner() = default;
    // Blocks until the program ends or the limit passes (then it is killed). No shell: path and arguments
    // reach the program unchanged.
    virtual ProcessResult run(const QString& path, const QStringList& arguments, int timeLimitMs) = 0;
    // Whether path exists here and can be run.
    virtual bool isAvailable(const QString& path) const;
};

// The runner in use: QProcess-based unless replaced. Held for as long as the caller keeps it, so a runner
// replaced meanwhile outlives the run it is in.
std::shared_ptr<ProcessRunner> processRunner();
// Replaces the runner for the rest of the process (tests); null restores the real one.
void setProcessRunner(std::shared_ptr<ProcessRunner> runner);
// The real runner, whatever is installed.
std::shared_ptr<ProcessRunner> makeQProcessRunner();

ProcessResult runProcess(const QString& path, const QStringList& arguments,
                         int timeLimitMs = ProcessRunner::defaultTimeLimitMs);

// The UDID of a booted iOS simulator, from the simulator tool's JSON listing.
std::optional<QString> findBootedSimulatorUDID();
// The lookup on a listing already read (exposed for tests).
std::optional<QString> bootedSimulatorUDIDFromListing(const QByteArray& json);
