#include "App/ServiceWiring.h"

#include "Breakpoints/BreakpointBridge.h"
#include "Certificates/SslMitmRulesManager.h"
#include "Mapping/MapLocalManager.h"
#include "Session/ProxyManager.h"

#include <QObject>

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
