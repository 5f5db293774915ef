#pragma once

#include <QList>
#include <QMetaObject>

class BreakpointBridge;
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
