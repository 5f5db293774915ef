#include "App/ServiceWiring.h"

#include "App/AppServices.h"
#include "Breakpoints/BreakpointBridge.h"
#include "Certificates/FirefoxProfiles.h"
#include "Certificates/LinuxTrustStore.h"
#include "Certificates/SslMitmRulesManager.h"
#include "Mapping/MapLocalManager.h"
#include "Platform/AppSupport.h"
#include "Platform/PlatformTexts.h"
#include "Session/ProxyManager.h"
#include "SystemProxy/SystemProxyChooser.h"
#include "SystemProxy/SystemProxyManager.h"

#include <QDir>
#include <QObject>
#include <QStandardPaths>

QList<QMetaObject::Connection> wireRuleServices(const RuleServices& services) {
    ProxyManager* proxy = &services.proxy;
    SslMitmRulesManager* interception = &services.interception;
    BreakpointBridge* breakpoints = &services.breakpoints;
    MapLocalManager* mapLocal = &services.mapLocal;

    auto coreReady = [interception, mapLocal] {
        interception->pullRulesFromCore();
        interception->migrateLegacySslRules();
        interception->stripDeprecatedStreamingPatterns();
        mapLocal->loadMappings();
    };
    QList<QMetaObject::Connection> connections;
    if (proxy->isCoreInitialised()) {
        coreReady();
    } else {
        connections << QObject::connect(proxy, &ProxyManager::coreInitialised, interception, coreReady,
                                        Qt::SingleShotConnection);
    }
    connections << QObject::connect(proxy, &ProxyManager::started, breakpoints, [interception, breakpoints] {
        breakpoints->setRulesPath();
        interception->syncRulesToCore();
    });
    return connections;
}

QMetaObject::Connection startUpstreamProxyWithCore(ProxyManager& proxy, std::function<void()> makeUpstreamProxy) {
    if (proxy.isCoreInitialised()) {
        makeUpstreamProxy();
        return {};
    }
    return QObject::connect(&proxy, &ProxyManager::coreInitialised, &proxy, std::move(makeUpstreamProxy),
                            Qt::SingleShotConnection);
}

void installPlatformServices(AppServices& services) {
    SystemProxyChooser chooser = SystemProxyChooser::forThisMachine();
    chooser.helper = &services.helperTool();
    services.setSystemProxyService(chooser.choose(SystemProxyManager::restoreFilePath()));
    if (Platform::textFlavor() == Platform::TextFlavor::linuxDesktop) {
        auto find = [](const char* name) { return QStandardPaths::findExecutable(QLatin1String(name)); };
        // The helper pkexec runs as root is the one `sudo make install-helper` put under the system prefix,
        // never the copy beside the app, which the user can write.
        services.setCaTrustStore(std::make_shared<LinuxTrustStore>(
            QDir::homePath(),
            FirefoxProfiles::configHome(QDir::homePath(), qEnvironmentVariable("XDG_CONFIG_HOME")),
            find("certutil"), find("pkexec"), QStringLiteral(OSTREVO_PRIVILEGED_HELPER),
            Platform::applicationSupportFile(QStringLiteral("Certificate"))));
    }
}
