#include "Onboarding/CertificateInstallerOpener.h"

#include "Certificates/SetupMenuCoordinator.h"
#include "Onboarding/ProxyOnboardingModel.h"
#include "Platform/Scheduler.h"
#include "Session/ProxyManager.h"

bool CertificateInstallerOpener::caCertificateKnown(const ProxyManager& proxy) {
    return proxy.caCertificate().has_value() && !proxy.caCertificate()->isEmpty();
}

void CertificateInstallerOpener::open(const OnboardingServices& services, TargetOption target) {
    switch (target) {
    case TargetOption::iosSimulator: {
        if (!services.proxy.isRunning()) {
            services.proxy.startProxy();
        }
        const int delay = caCertificateKnown(services.proxy)
                              ? ProxyOnboardingModel::simulatorInstallDelayKnownCaMs
                              : ProxyOnboardingModel::simulatorInstallDelayUnknownCaMs;
        services.scheduler.after(delay, nullptr, services.installCAOnSimulatorWithAlerts);
        break;
    }
    case TargetOption::iosDevice:
        services.setupMenu.setShowingIOSPhysicalDeviceGuide(true);
        break;
    case TargetOption::android:
        services.setupMenu.setShowingAndroidPhysicalDeviceGuide(true);
        break;
    case TargetOption::browser:
        services.setupMenu.setShowingDesktopCertificateGuide(true);
        break;
    }
}
