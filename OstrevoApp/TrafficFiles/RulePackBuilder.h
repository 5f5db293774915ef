#pragma once

#include "Mapping/RequestMapping.h"
#include "TrafficFiles/QuenloftRulePack.h"
#include "TrafficFiles/RulePackError.h"
#include "TrafficFiles/RuleSetStores.h"

#include <QList>

#include <variant>

// A pack of every current rule store, Map Local first (made shareable; a failure there reads no other
// store), then every kind a pack carries. Main thread only.
std::variant<QuenloftRulePack, RulePackError> buildRulePack(const RuleSetStores& stores);

// Map Local rules that no longer depend on the sender's files: a non-empty body wins and a path beside it
// is dropped; otherwise a file path is replaced by the file's UTF-8 text (unreadable, not UTF-8 or empty
// fails with mappingMissingSharableBody); otherwise both are absent.
std::variant<QList<RequestMapping>, RulePackError>
inlineMapLocalBodies(const QList<RequestMapping>& mappings);
