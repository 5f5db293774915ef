#pragma once

#include "Certificates/CaTrustEvents.h"
#include "Certificates/SetupMenuCommand.h"

#include <QObject>

#include <functional>
#include <optional>

class NavigationManager;
class ProxyManager;
namespace Platform {
class FileDialogs;
class Scheduler;
class UserDefaults;
}

// Turns Setup-menu choices into sheet flags the main window presents, or into a pending command for the
// settings view. Main thread only.
class SetupMenuCoordinator final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool pendingPresentSystemProxy READ pendingPresentSystemProxy WRITE
                   setPendingPresentSystemProxy NOTIFY pendingPresentSystemProxyChanged)
    Q_PROPERTY(bool isShowingIOSPhysicalDeviceGuide READ isShowingIOSPhysicalDeviceGuide WRITE
                   setShowingIOSPhysicalDeviceGuide NOTIFY isShowingIOSPhysicalDeviceGuideChanged)
    Q_PROPERTY(bool isShowingAndroidPhysicalDeviceGuide READ isShowingAndroidPhysicalDeviceGuide WRITE
                   setShowingAndroidPhysicalDeviceGuide NOTIFY isShowingAndroidPhysicalDeviceGuideChanged)
    Q_PROPERTY(bool isShowingDesktopCertificateGuide READ isShowingDesktopCertificateGuide WRITE
                   setShowingDesktopCertificateGuide NOTIFY isShowingDesktopCertificateGuideChanged)
    Q_PROPERTY(bool isShowingCustomCertificatesManager READ isShowingCustomCertificatesManager WRITE
                   setShowingCustomCertificatesManager NOTIFY isShowingCustomCertificatesManagerChanged)

public:
    // Settings are shown through navigation; the CA the simulator gets is the proxy's.
    // Simulator installs run in scheduler's background; their outcome is told through dialogs. The CA's
    // progress is recorded in settings.
    SetupMenuCoordinator(NavigationManager& navigation, ProxyManager& proxy, Platform::Scheduler& scheduler,
                         Platform::FileDialogs& dialogs, Platform::UserDefaults& settings);

    // The settings view takes it and clears it to none, so choosing the same item again is a change.
    const std::optional<SetupMenuCommand>& pendingCommand() const { return pendingCommand_; }
    void setPendingCommand(std::optional<SetupMenuCommand> command);
    bool pendingPresentSystemProxy() const { return pendingPresentSystemProxy_; }
    void setPendingPresentSystemProxy(bool pending);
    bool isShowingIOSPhysicalDeviceGuide() const { return showingIOSGuide_; }
    void setShowingIOSPhysicalDeviceGuide(bool showing);
    bool isShowingAndroidPhysicalDeviceGuide() const { return showingAndroidGuide_; }
    void setShowingAndroidPhysicalDeviceGuide(bool showing);
    bool isShowingDesktopCertificateGuide() const { return showingDesktopGuide_; }
    void setShowingDesktopCertificateGuide(bool showing);
    bool isShowingCustomCertificatesManager() const { return showingCustomCertificates_; }
    void setShowingCustomCertificatesManager(bool showing);

    void handle(SetupMenuCommand command);

    // Puts the CA into an iOS simulator and reports the outcome in one alert.
    void installCAOnSimulatorWithAlerts();
    // The same without any alert; completion runs once on the main thread when the attempt is over.
    void installCAOnSimulator(std::function<void()> completion);

    // Asks the application for its one Enable System Proxy sheet.
    void requestSystemProxySheet() { emit systemProxySheetRequested(); }

    // Where the certificate sheets, the settings and the simulator installs announce the CA's progress.
    CaTrustEvents& caTrustEvents() { return caTrustEvents_; }

signals:
    void pendingCommandChanged();
    void pendingPresentSystemProxyChanged(bool pending);
    void isShowingIOSPhysicalDeviceGuideChanged(bool showing);
    void isShowingAndroidPhysicalDeviceGuideChanged(bool showing);
    void isShowingDesktopCertificateGuideChanged(bool showing);
    void isShowingCustomCertificatesManagerChanged(bool showing);
    void systemProxySheetRequested();

private:
    void requestSettings(SetupMenuCommand command);

    NavigationManager& navigation_;
    ProxyManager& proxy_;
    Platform::Scheduler& scheduler_;
    Platform::FileDialogs& dialogs_;
    CaTrustEvents caTrustEvents_;

    std::optional<SetupMenuCommand> pendingCommand_;
    bool pendingPresentSystemProxy_ = false;
    bool showingIOSGuide_ = false;
    bool showingAndroidGuide_ = false;
    bool showingDesktopGuide_ = false;
    bool showingCustomCertificates_ = false;
};
