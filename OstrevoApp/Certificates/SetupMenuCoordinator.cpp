#include "Certificates/SetupMenuCoordinator.h"

#include "Navigation/NavigationManager.h"

SetupMenuCoordinator& SetupMenuCoordinator::shared() {
    static SetupMenuCoordinator* instance = new SetupMenuCoordinator();
    return *instance;
}

void SetupMenuCoordinator::setPendingCommand(std::optional<SetupMenuCommand> command) {
    // Every assignment is announced: a command equal to one not yet taken still asks again.
    pendingCommand_ = command;
    emit pendingCommandChanged();
}

void SetupMenuCoordinator::setPendingPresentSystemProxy(bool pending) {
    if (pendingPresentSystemProxy_ == pending) {
        return;
    }
    pendingPresentSystemProxy_ = pending;
    emit pendingPresentSystemProxyChanged(pending);
}

void SetupMenuCoordinator::setShowingIOSPhysicalDeviceGuide(bool showing) {
    if (showingIOSGuide_ == showing) {
        return;
    }
    showingIOSGuide_ = showing;
    emit isShowingIOSPhysicalDeviceGuideChanged(showing);
}

void SetupMenuCoordinator::setShowingAndroidPhysicalDeviceGuide(bool showing) {
    if (showingAndroidGuide_ == showing) {
        return;
    }
    showingAndroidGuide_ = showing;
    emit isShowingAndroidPhysicalDeviceGuideChanged(showing);
}

void SetupMenuCoordinator::setShowingMacCertificateGuide(bool showing) {
    if (showingMacGuide_ == showing) {
        return;
    }
    showingMacGuide_ = showing;
    emit isShowingMacCertificateGuideChanged(showing);
}

void SetupMenuCoordinator::setShowingCustomCertificatesManager(bool showing) {
    if (showingCustomCertificates_ == showing) {
        return;
    }
    showingCustomCertificates_ = showing;
    emit isShowingCustomCertificatesManagerChanged(showing);
}

void SetupMenuCoordinator::requestSettings(SetupMenuCommand command) {
    setPendingCommand(command);
    NavigationManager::shared().setSelectedTab(1);
}

void SetupMenuCoordinator::handle(SetupMenuCommand command) {
    switch (command) {
    case SetupMenuCommand::installCertificateOnThisMac:
        setShowingMacCertificateGuide(true);
        break;
    case SetupMenuCommand::androidExportDER:
    case SetupMenuCommand::exportAndroidDER:
        // The Android guide offers the DER export itself.
        setShowingAndroidPhysicalDeviceGuide(true);
        break;
    case SetupMenuCommand::addCustomCertificates:
        setShowingCustomCertificatesManager(true);
        break;
    case SetupMenuCommand::iosPhysicalDevices:
    case SetupMenuCommand::iosSimulators:
    case SetupMenuCommand::exportPEM:
    case SetupMenuCommand::resetOstrevoCA:
        requestSettings(command);
        break;
    }
}
