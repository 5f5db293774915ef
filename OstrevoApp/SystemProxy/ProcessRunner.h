#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// Runs system tools (networksetup, scutil, bash). Behind an interface so tests can record the command lines
// and script the answers; where a tool is missing the run reports that it could not be launched.
struct ProcessResult {
    bool launched = false;
    int exitStatus = -1;
    QString output;
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Blocks until the program ends; standard error is merged into the output when asked.
    virtual ProcessResult run(const QString& program, const QStringList& arguments,
                              bool mergeStandardError) = 0;
    // Whether program exists here and can be run.
    virtual bool isAvailable(const QString& program) const;
};

// The runner in use: QProcess-based unless replaced.
ProcessRunner& processRunner();
// Replaces the runner for the rest of the process (tests); null restores the real one.
void setProcessRunner(std::shared_ptr<ProcessRunner> runner);

ProcessResult runProcess(const QString& program, const QStringList& arguments,
                         bool mergeStandardError = false);
// "/bin/bash -c command" as the current user, output and errors together.
ProcessResult runBash(const QString& command);
