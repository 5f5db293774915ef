#include "Onboarding/OnboardingServices.h"

#include "Certificates/SetupMenuCoordinator.h"
#include "Certificates/SslMitmRulesManager.h"
#include "Navigation/NavigationManager.h"
#include "Onboarding/ApplicationRelaunch.h"
#include "Onboarding/OnboardingDiagnosisMetrics.h"
#include "Platform/Scheduler.h"
#include "Session/ProxyManager.h"
#include "Sidebar/PinManager.h"
#include "SystemProxy/SystemProxyManager.h"

OnboardingServices OnboardingServices::standard() {
    return OnboardingServices{
        ProxyManager::shared(),
        NavigationManager::shared(),
        PinManager::shared(),
        SslMitmRulesManager::shared(),
        SetupMenuCoordinator::shared(),
        Platform::Scheduler::standard(),
        [](std::function<void(bool)> completion) {
            SystemProxyManager::shared().checkProxyStatus(std::move(completion));
        },
        [](std::function<void(bool, std::optional<QString>)> completion) {
            SystemProxyManager::shared().enableProxy(std::move(completion));
        },
        [](std::function<void()> completion) {
            SetupMenuCoordinator::shared().installCAOnSimulator(std::move(completion));
        },
        [] { SetupMenuCoordinator::shared().installCAOnSimulatorWithAlerts(); },
        [] { OnboardingDiagnosisMetrics::startFunnel(); },
        [] { ApplicationRelaunch::request(); },
        [] { return SystemProxyManager::isManagedHere(); },
    };
}
