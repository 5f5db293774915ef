#pragma once

#include "Onboarding/OnboardingServices.h"
#include "Onboarding/TargetOption.h"

class ProxyManager;

// Opens the certificate step's installer for a target: the simulator install (after a short wait for the
// proxy's CA), or the device or browser guide. Works only with the application's long-lived services, so it
// also runs after the sheet that asked for it has gone.
class CertificateInstallerOpener {
public:
    static void open(const OnboardingServices& services, TargetOption target);
    // The proxy has made its CA already: the simulator install waits less.
    static bool caCertificateKnown(const ProxyManager& proxy);
};
