// Every rule kind a pack carries, one row each, in the order a pack is read, counted and applied. The
// encoder, decoder, builder and service go through these rows; a kind they carry is a row here, its JSON
// written once by the codec its rules file uses.
#pragma once

#include "Breakpoints/BreakpointBridge.h"
#include "Breakpoints/BreakpointRuleCodec.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/MapRemoteRuleCodec.h"
#include "Mapping/MapRemoteRulesManager.h"
#include "Platform/MainThread.h"
#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/BlockRuleCodec.h"
#include "RewriteBlock/RewriteRuleCodec.h"
#include "RewriteBlock/RewriteRulesManager.h"
#include "Scripts/ScriptRuleCodec.h"
#include "Scripts/ScriptRulesManager.h"
#include "TrafficFiles/QuenloftRulePack.h"
#include "TrafficFiles/RulePackMappingCodec.h"
#include "TrafficFiles/RuleSetStores.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// How a kind's replacement ends, and so where its row stands: the saved kinds first, all in one turn; then
// breakpoints, whose list comes back only once the core has reread the file; Map Local last, since it cannot
// fail: an import stopped by any other step leaves it untouched, and a restore still puts it back.
enum class RulePackStep {
    // Stored and saved at once; a failed save stops the import and is told in the import's own alert.
    saved,
    // Finishes in a later turn (the core rereads the rules file before the list is read back); the steps
    // after it wait, and its failure stops the import.
    awaited,
    // Cannot stop an import: its store reports no failure, so a failed save is told as any other save.
    unchecked,
};

// The error that stops an import, or none.
using RulePackStepDone = std::function<void(std::optional<QString> error)>;

inline std::optional<QString> rulePackSaveFailure(bool saved, const char* ruleSet, const QString& path) {
    if (saved) {
        return std::nullopt;
    }
    return QStringLiteral("Could not save the %1 rules to %2.").arg(QLatin1String(ruleSet), path);
}

template <typename Rule, typename Codec> struct RulePackKind {
    using RuleType = Rule;
    // toJson(rule) and read(reader), the kind's one JSON.
    using CodecType = Codec;

    const char* key; // the pack's top-level array
    QList<Rule> QuenloftRulePack::*list;
    const char* countLabel; // its row in the import confirmation
    QList<Rule> (*current)(const RuleSetStores& stores);
    RulePackStep step;
    // Puts the pack's list in place and sends it on; done runs once, at once for a saved step.
    void (*replace)(const RuleSetStores& stores, const QList<Rule>& rules, RulePackStepDone done);
};

template <typename F> void forEachRulePackKind(F&& f) {
    f(RulePackKind<MapRemoteRule, MapRemoteRuleCodec>{
        "map_remote_rules", &QuenloftRulePack::mapRemoteRules, "Map Remote",
        [](const RuleSetStores& s) { return s.mapRemote().rules(); }, RulePackStep::saved,
        [](const RuleSetStores& s, const QList<MapRemoteRule>& rules, RulePackStepDone done) {
            s.mapRemote().setRules(rules);
            done(rulePackSaveFailure(s.mapRemote().save(), "Map Remote", s.mapRemote().storagePath()));
        }});
    f(RulePackKind<RewriteRule, RewriteRuleCodec>{
        "rewrite_rules", &QuenloftRulePack::rewriteRules, "Rewrite",
        [](const RuleSetStores& s) { return s.rewrite.rules(); }, RulePackStep::saved,
        [](const RuleSetStores& s, const QList<RewriteRule>& rules, RulePackStepDone done) {
            s.rewrite.setRules(rules);
            done(rulePackSaveFailure(s.rewrite.save(), "rewrite", s.rewrite.storagePath()));
        }});
    f(RulePackKind<BlockRule, BlockRuleCodec>{
        "block_rules", &QuenloftRulePack::blockRules, "Block",
        [](const RuleSetStores& s) { return s.block.rules(); }, RulePackStep::saved,
        [](const RuleSetStores& s, const QList<BlockRule>& rules, RulePackStepDone done) {
            s.block.setRules(rules);
            done(rulePackSaveFailure(s.block.save(), "block", s.block.storagePath()));
        }});
    f(RulePackKind<ScriptRule, ScriptRuleCodec>{
        "script_rules", &QuenloftRulePack::scriptRules, "Script",
        [](const RuleSetStores& s) { return s.scripts.rules(); }, RulePackStep::saved,
        [](const RuleSetStores& s, const QList<ScriptRule>& rules, RulePackStepDone done) {
            done(rulePackSaveFailure(s.scripts.replaceAllRules(rules), "script", s.scripts.storagePath()));
        }});
    f(RulePackKind<BreakpointRule, BreakpointRuleCodec>{
        "breakpoint_rules", &QuenloftRulePack::breakpointRules, "Breakpoint",
        [](const RuleSetStores& s) { return s.breakpoints.rules(); }, RulePackStep::awaited,
        [](const RuleSetStores& s, const QList<BreakpointRule>& rules, RulePackStepDone done) {
            s.breakpoints.importRules(rules, [done](std::optional<QString> error) {
                if (error) {
                    done(error);
                    return;
                }
                // The reloaded list lands in a queued turn; waiting for it means whoever hears of the import
                // finds every set replaced.
                Platform::postMain([done] { done(std::nullopt); });
            });
        }});
    f(RulePackKind<RequestMapping, RulePackMappingCodec>{
        "request_mappings", &QuenloftRulePack::requestMappings, "Map Local",
        [](const RuleSetStores& s) { return s.mapLocal.requestMappings(); }, RulePackStep::unchecked,
        [](const RuleSetStores& s, const QList<RequestMapping>& mappings, RulePackStepDone done) {
            s.mapLocal.replaceMappings(mappings);
            done(std::nullopt);
        }});
}
