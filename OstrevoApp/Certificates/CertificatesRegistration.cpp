#include "Certificates/CertificatesRegistration.h"

#include "Certificates/CertificatesServices.h"
#include "Certificates/CustomCertificateStore.h"
#include "Certificates/DesktopCertificateGuideModel.h"
#include "Certificates/PhysicalDeviceGuideModel.h"
#include "Certificates/SetupMenuCommandsContent.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "Certificates/Views/CustomCertificatesManagerView.h"
#include "Certificates/Views/DesktopCertificateSetupGuideView.h"
#include "Certificates/Views/PhysicalDeviceGuideView.h"
#include "Certificates/Views/SslProxyingMainPanelView.h"
#include "CoreClient/CoreControls.h"
#include "Navigation/PanelRegistry.h"
#include "Session/ProxyManager.h"
#include "SystemProxy/SystemProxyManager.h"

namespace {

using FlagSignal = void (SetupMenuCoordinator::*)(bool);

// A sheet that follows one of the coordinator's flags both ways.
PanelRegistry::Sheet flaggedSheet(SetupMenuCoordinator& coordinator, const QString& name, FlagSignal changed,
                                  bool (SetupMenuCoordinator::*isShowing)() const,
                                  void (SetupMenuCoordinator::*setShowing)(bool),
                                  std::function<QDialog*(QWidget*)> build) {
    PanelRegistry::Sheet sheet;
    sheet.name = name;
    sheet.watch = [&coordinator, changed](QObject* context, const std::function<void()>& refresh) {
        QObject::connect(&coordinator, changed, context, refresh);
    };
    sheet.isRequested = [&coordinator, isShowing] { return (coordinator.*isShowing)(); };
    sheet.build = std::move(build);
    sheet.dismissed = [&coordinator, setShowing] { (coordinator.*setShowing)(false); };
    return sheet;
}

} // namespace

void registerCertificates(PanelRegistry& panels, CertificatesServices& services) {
    const CertificatesServices::Uses& uses = services.uses();
    SslMitmRulesManager& interception = services.interception();
    panels.registerPanel(
        {TrafficRailSection::sslProxying, QStringLiteral("SSL"), QStringLiteral("lock.fill"), 40,
         [&interception](QWidget* parent) { return new SslProxyingMainPanelView(interception, parent); },
         uses.showAllTraffic});

    SetupMenuCoordinator& coordinator = services.setupMenu();
    NavigationManager& navigation = uses.navigation;
    panels.registerMenuItems(QStringLiteral("Setup"), [&coordinator, &navigation](QMenu* menu) {
        addSetupMenuCommands(menu, coordinator, navigation);
    });

    ProxyManager* proxy = &uses.proxy;
    panels.registerSheet(flaggedSheet(coordinator, QStringLiteral("desktopCertificateGuide"),
                                      &SetupMenuCoordinator::isShowingDesktopCertificateGuideChanged,
                                      &SetupMenuCoordinator::isShowingDesktopCertificateGuide,
                                      &SetupMenuCoordinator::setShowingDesktopCertificateGuide,
                                      [proxy, trust = uses.caTrust, events = &coordinator.caTrustEvents(),
                                       dialogs = &uses.dialogs](QWidget* window) -> QDialog* {
                                          auto* model = new DesktopCertificateGuideModel(
                                              [proxy] { return proxy->caCertificate(); }, trust, *dialogs);
                                          QObject::connect(model, &DesktopCertificateGuideModel::caTrustChanged,
                                                           events, &CaTrustEvents::trustChanged);
                                          return new DesktopCertificateSetupGuideView(model, window);
                                      }));

    SystemProxyManager* systemProxy = &uses.systemProxy();
    CoreControls* core = &uses.core;
    CaTrustEvents* events = &coordinator.caTrustEvents();
    Platform::FileDialogs* dialogs = &uses.dialogs;
    const auto guideModel = [proxy, systemProxy, core, events,
                             dialogs](PhysicalDeviceGuideModel::Device device) {
        PhysicalDeviceGuideModel::Sources sources;
        sources.caCertificate = [proxy] { return proxy->caCertificate(); };
        sources.isRunning = [proxy] { return proxy->isRunning(); };
        sources.proxyHost = [systemProxy] { return systemProxy->proxyHost(); };
        sources.port = [core] { return core->listeningPort(); };
        auto* model = new PhysicalDeviceGuideModel(device, std::move(sources), *events, *dialogs);
        QObject::connect(proxy, &ProxyManager::isRunningChanged, model,
                         &PhysicalDeviceGuideModel::runningChanged);
        QObject::connect(proxy, &ProxyManager::caCertificateChanged, model,
                         &PhysicalDeviceGuideModel::changed);
        QObject::connect(systemProxy, &SystemProxyManager::proxyHostChanged, model,
                         &PhysicalDeviceGuideModel::changed);
        return model;
    };
    // Each showing gets a fresh guide, so a fresh link.
    panels.registerSheet(flaggedSheet(coordinator, QStringLiteral("iosDeviceGuide"),
                                      &SetupMenuCoordinator::isShowingIOSPhysicalDeviceGuideChanged,
                                      &SetupMenuCoordinator::isShowingIOSPhysicalDeviceGuide,
                                      &SetupMenuCoordinator::setShowingIOSPhysicalDeviceGuide,
                                      [guideModel](QWidget* window) -> QDialog* {
                                          return new PhysicalDeviceGuideView(
                                              guideModel(PhysicalDeviceGuideModel::Device::iPhone), window);
                                      }));
    panels.registerSheet(flaggedSheet(coordinator, QStringLiteral("androidDeviceGuide"),
                                      &SetupMenuCoordinator::isShowingAndroidPhysicalDeviceGuideChanged,
                                      &SetupMenuCoordinator::isShowingAndroidPhysicalDeviceGuide,
                                      &SetupMenuCoordinator::setShowingAndroidPhysicalDeviceGuide,
                                      [guideModel](QWidget* window) -> QDialog* {
                                          return new PhysicalDeviceGuideView(
                                              guideModel(PhysicalDeviceGuideModel::Device::android), window);
                                      }));

    // Built afresh each time, so the status line starts empty.
    const std::function<CustomCertificateStore&()> store = [&services]() -> CustomCertificateStore& {
        return services.customCertificates();
    };
    panels.registerSheet(flaggedSheet(coordinator, QStringLiteral("customCertificatesManager"),
                                      &SetupMenuCoordinator::isShowingCustomCertificatesManagerChanged,
                                      &SetupMenuCoordinator::isShowingCustomCertificatesManager,
                                      &SetupMenuCoordinator::setShowingCustomCertificatesManager,
                                      [store, dialogs](QWidget* window) -> QDialog* {
                                          return new CustomCertificatesManagerView(store(), *dialogs, window);
                                      }));
}
