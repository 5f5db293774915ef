#pragma once

#include "Platform/SaveFailures.h"

namespace Platform {

// Shows the user the files that could not be saved: while one lives, each failure SaveFailures reports
// reaches its sink (on the main thread). The app makes one over its dialogs and keeps it as long as its
// services; one made later (a test's) stands in until it goes. Main thread.
class SaveFailureAlerts {
public:
    explicit SaveFailureAlerts(SaveFailures::Sink sink);
    ~SaveFailureAlerts();
    SaveFailureAlerts(const SaveFailureAlerts&) = delete;
    SaveFailureAlerts& operator=(const SaveFailureAlerts&) = delete;

    const SaveFailures::Sink& sink() const { return sink_; }

private:
    SaveFailures::Sink sink_;
};

} // namespace Platform
