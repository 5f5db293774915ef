#include "TrafficFiles/QuenloftRulePack.h"

bool QuenloftRulePack::operator==(const QuenloftRulePack& other) const {
    return format == other.format && schemaVersion == other.schemaVersion && exportedAt == other.exportedAt &&
           mapRemoteRules == other.mapRemoteRules && rewriteRules == other.rewriteRules &&
           blockRules == other.blockRules && scriptRules == other.scriptRules &&
           breakpointRules == other.breakpointRules && requestMappings == other.requestMappings;
}
