#include "Certificates/SetupMenuCoordinator.h"

SetupMenuCoordinator& SetupMenuCoordinator::shared() {
    static SetupMenuCoordinator* instance = new SetupMenuCoordinator();
    return *instance;
}

void SetupMenuCoordinator::setPendingPresentSystemProxy(bool pending) {
    if (pendingPresentSystemProxy_ == pending) {
        return;
    }
    pendingPresentSystemProxy_ = pending;
    emit pendingPresentSystemProxyChanged(pending);
}

void SetupMenuCoordinator::setPendingCommand(const QString& command) {
    if (pendingCommand_ == command) {
        return;
    }
    pendingCommand_ = command;
    emit pendingCommandChanged(command);
}
