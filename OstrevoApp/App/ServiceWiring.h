#pragma once

#include <QList>
#include <QMetaObject>

#include <functional>

class BreakpointBridge;
class HelperToolManager;
class MapLocalManager;
class ProxyManager;
class ScriptBridge;
class ScriptRulesManager;
class SslMitmRulesManager;

// The rule services that follow the proxy's lifecycle; ProxyManager knows none of them.
struct RuleServices {
    ProxyManager& proxy;
    SslMitmRulesManager& interception;
    BreakpointBridge& breakpoints;
    MapLocalManager& mapLocal;
};

// Once the core is initialised: interception rules read back and migrated, Map Local rules loaded. On every
// confirmed start: the breakpoint rules file and the interception rules handed to the core. The connections
// are the caller's to drop when it goes (the services outlive any one window of the application).
QList<QMetaObject::Connection> wireRuleServices(const RuleServices& services);

// The stored upstream proxy reaches the core as soon as the core is initialised (at once when it already is),
// not when the settings pane is first built: makeUpstreamProxy makes it (its making sends the stored proxy).
// The connection, if any, is the caller's to drop.
QMetaObject::Connection startUpstreamProxyWithCore(ProxyManager& proxy, std::function<void()> makeUpstreamProxy);
