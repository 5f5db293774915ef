// Every rule kind a pack carries, one row each, in the order a pack is read, counted and applied. The
// encoder, decoder, builder and service go through these rows; a kind they carry is a row here plus its rule
// JSON in the encoder and decoder.
#pragma once

#include "Breakpoints/BreakpointBridge.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/MapRemoteRulesManager.h"
#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/RewriteRulesManager.h"
#include "Scripts/ScriptRulesManager.h"
#include "TrafficFiles/QuenloftRulePack.h"
#include "TrafficFiles/RuleSetStores.h"

#include <QList>
#include <QString>

template <typename Rule> struct RulePackKind {
    using RuleType = Rule;

    const char* key; // the pack's top-level array
    QList<Rule> QuenloftRulePack::*list;
    const char* countLabel; // its row in the import confirmation
    QList<Rule> (*current)(const RuleSetStores& stores);
    // Stores and sends a pack's list at once, true when the file was written; null for the kinds the service
    // replaces last, in turns of their own (breakpoints, then Map Local).
    bool (*replace)(const RuleSetStores& stores, const QList<Rule>& rules) = nullptr;
    const char* saveLabel = nullptr; // "Could not save the <label> rules to <path>."
    QString (*storagePath)(const RuleSetStores& stores) = nullptr;
};

template <typename F> void forEachRulePackKind(F&& f) {
    f(RulePackKind<MapRemoteRule>{"map_remote_rules", &QuenloftRulePack::mapRemoteRules, "Map Remote",
                                  [](const RuleSetStores& s) { return s.mapRemote().rules(); },
                                  [](const RuleSetStores& s, const QList<MapRemoteRule>& rules) {
                                      s.mapRemote().setRules(rules);
                                      return s.mapRemote().save();
                                  },
                                  "Map Remote",
                                  [](const RuleSetStores& s) { return s.mapRemote().storagePath(); }});
    f(RulePackKind<RewriteRule>{"rewrite_rules", &QuenloftRulePack::rewriteRules, "Rewrite",
                                [](const RuleSetStores& s) { return s.rewrite.rules(); },
                                [](const RuleSetStores& s, const QList<RewriteRule>& rules) {
                                    s.rewrite.setRules(rules);
                                    return s.rewrite.save();
                                },
                                "rewrite", [](const RuleSetStores& s) { return s.rewrite.storagePath(); }});
    f(RulePackKind<BlockRule>{"block_rules", &QuenloftRulePack::blockRules, "Block",
                              [](const RuleSetStores& s) { return s.block.rules(); },
                              [](const RuleSetStores& s, const QList<BlockRule>& rules) {
                                  s.block.setRules(rules);
                                  return s.block.save();
                              },
                              "block", [](const RuleSetStores& s) { return s.block.storagePath(); }});
    f(RulePackKind<ScriptRule>{"script_rules", &QuenloftRulePack::scriptRules, "Script",
                               [](const RuleSetStores& s) { return s.scripts.rules(); },
                               [](const RuleSetStores& s, const QList<ScriptRule>& rules) {
                                   return s.scripts.replaceAllRules(rules);
                               },
                               "script", [](const RuleSetStores& s) { return s.scripts.storagePath(); }});
    f(RulePackKind<BreakpointRule>{"breakpoint_rules", &QuenloftRulePack::breakpointRules, "Breakpoint",
                                   [](const RuleSetStores& s) { return s.breakpoints.rules(); }});
    f(RulePackKind<RequestMapping>{"request_mappings", &QuenloftRulePack::requestMappings, "Map Local",
                                   [](const RuleSetStores& s) { return s.mapLocal.requestMappings(); }});
}
