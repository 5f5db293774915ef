#pragma once

#include "Platform/FileDialogs.h"

#include <QString>

#include <functional>
#include <optional>

namespace Platform {

class SaveFailureAlerts;

// Files that could not be saved, told to the user. The atomic write reports every failure here, and it is
// shown by the SaveFailureAlerts the app made ("Could not save “x”: No space left on device"). A file is told
// once until it is saved again, so a full disk under a stream of changes gives one alert per file. While no
// SaveFailureAlerts lives a failure is only logged.
class SaveFailures {
public:
    using Sink = std::function<void(const AlertOptions&)>;

    // Any thread; the alert is shown on the main thread (at once when called there).
    static void report(const QString& path, const QString& reason);
    // The file was saved: its next failure is told again. Any thread.
    static void saved(const QString& path);
    static AlertOptions alertFor(const QString& path, const QString& reason);

    // While one lives on a thread, that thread's failures are only logged and kept: for callers that tell the
    // user in their own words, or later (once their locks are released).
    class Quiet {
    public:
        Quiet();
        ~Quiet();
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;

        struct Failure {
            QString path;
            QString reason;
        };
        // The last failure reported while this was the innermost one.
        const std::optional<Failure>& failure() const { return failure_; }

    private:
        friend class SaveFailures;
        Quiet* outer_;
        std::optional<Failure> failure_;
    };

private:
    friend class SaveFailureAlerts;
    // Main thread: the newest one living shows the alerts.
    static void install(SaveFailureAlerts* alerts);
    static void remove(SaveFailureAlerts* alerts);
};

} // namespace Platform
