#include "Onboarding/ApplicationRelaunch.h"

namespace ApplicationRelaunch {

namespace {
std::function<void()>& currentHandler() {
    static std::function<void()> handler;
    return handler;
}
} // namespace

void setHandler(std::function<void()> handler) {
    currentHandler() = std::move(handler);
}

void request() {
    if (currentHandler()) {
        currentHandler()();
    }
}

} // namespace ApplicationRelaunch
