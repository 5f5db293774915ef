#pragma once

#include "Breakpoints/BreakpointRule.h"
#include "Mapping/MapRemoteRule.h"
#include "Mapping/RequestMapping.h"
#include "RewriteBlock/BlockRule.h"
#include "RewriteBlock/RewriteRule.h"
#include "Scripts/ScriptRule.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// Every rule set of the application in one document, sent between users as a ".quenpack" file.
struct QuenloftRulePack {
    static constexpr const char* formatName = "quenloft_rule_pack";
    static constexpr qint64 currentSchemaVersion = 1;
    // Packs from this version on were written by a newer application and are refused.
    static constexpr qint64 firstUnsupportedSchemaVersion = 2;

    QString format = QString::fromLatin1(formatName);
    qint64 schemaVersion = currentSchemaVersion;
    QDateTime exportedAt;
    QList<MapRemoteRule> mapRemoteRules;
    QList<RewriteRule> rewriteRules;
    QList<BlockRule> blockRules;
    QList<ScriptRule> scriptRules;
    QList<BreakpointRule> breakpointRules;
    QList<RequestMapping> requestMappings;
    // Top-level lists of a newer version's rule kinds, read from a pack and not imported; never written.
    QStringList unknownKinds;

    // Field by field, except the ids of rewrite header pairs: they only tell editor rows apart, are never
    // written and are made fresh on every read.
    bool operator==(const QuenloftRulePack& other) const;
};
