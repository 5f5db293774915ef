#include "Certificates/SetupMenuCoordinator.h"

#include "BodyPreview/PemCertificates.h"
#include "Certificates/InformationalAlert.h"
#include "Certificates/SimulatorCAInstaller.h"
#include "Navigation/NavigationManager.h"
#include "Platform/MainThread.h"
#include "Platform/PlatformTexts.h"
#include "Platform/Scheduler.h"
#include "Session/ProxyManager.h"

SetupMenuCoordinator::SetupMenuCoordinator(NavigationManager& navigation, ProxyManager& proxy,
                                           Platform::Scheduler& scheduler, Platform::FileDialogs& dialogs,
                                           Platform::UserDefaults& settings)
    : navigation_(navigation), proxy_(proxy), scheduler_(scheduler), dialogs_(dialogs),
      caTrustEvents_(settings) {}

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

void SetupMenuCoordinator::setShowingDesktopCertificateGuide(bool showing) {
    if (showingDesktopGuide_ == showing) {
        return;
    }
    showingDesktopGuide_ = showing;
    emit isShowingDesktopCertificateGuideChanged(showing);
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
    navigation_.setSelectedTab(1);
}

void SetupMenuCoordinator::handle(SetupMenuCommand command) {
    switch (command) {
    case SetupMenuCommand::installCertificateOnThisMac:
        setShowingDesktopCertificateGuide(true);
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

void SetupMenuCoordinator::installCAOnSimulatorWithAlerts() {
    if (!Platform::hasIOSSimulator()) {
        // Said up front, as the guide's row does, instead of failing to start a simulator that cannot exist.
        showInformationalAlert(dialogs_, Platform::platformText(QStringLiteral("iOS Simulators Need a Mac")),
                               Platform::platformText(QStringLiteral(
                                   "iOS simulators run only on a Mac with Xcode. For an iPhone or "
                                   "iPad, use Setup \u2192 Install Certificate on iOS \u2192 "
                                   "Physical Devices\u2026")));
        return;
    }
    const std::optional<QString>& pem = proxy_.caCertificate();
    if (!pem) {
        showInformationalAlert(
            dialogs_, QStringLiteral("Certificate Not Available"),
            QStringLiteral("Start Quenloft first so the CA certificate is generated, then retry "
                           "Setup \u2192 Install Certificate on iOS \u2192 Simulators\u2026"));
        return;
    }
    const std::optional<QByteArray> der = extractFirstPemCertificate(*pem);
    if (!der) {
        showInformationalAlert(
            dialogs_, QStringLiteral("Certificate Parse Failed"),
            QStringLiteral("Quenloft CA is not in a valid PEM format. Restart proxy and try again."));
        return;
    }
    auto result = std::make_shared<SimulatorInstallResult>();
    scheduler_.background(
        nullptr,
        [result, der = *der, events = &caTrustEvents_] { *result = installCAInSimulator(der, *events); },
        [result, dialogs = &dialogs_] { showSimulatorInstallResult(*dialogs, *result); });
}

void SetupMenuCoordinator::installCAOnSimulator(std::function<void()> completion) {
    const std::optional<QString> pem = proxy_.caCertificate();
    if (!pem || !Platform::hasIOSSimulator()) {
        if (completion) {
            completion();
        }
        return;
    }
    scheduler_.background(
        nullptr,
        [pem = *pem, events = &caTrustEvents_] {
            if (const std::optional<QByteArray> der = extractFirstPemCertificate(pem)) {
                installCAInSimulator(*der, *events);
            }
        },
        [completion = std::move(completion)] {
            if (completion) {
                completion();
            }
        });
}
