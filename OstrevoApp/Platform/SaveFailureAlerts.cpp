#include "Platform/SaveFailureAlerts.h"

namespace Platform {

SaveFailureAlerts::SaveFailureAlerts(SaveFailures::Sink sink) : sink_(std::move(sink)) {
    SaveFailures::install(this);
}

SaveFailureAlerts::~SaveFailureAlerts() {
    SaveFailures::remove(this);
}

} // namespace Platform
