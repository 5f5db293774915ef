#pragma once

#include "TrafficFiles/QuenloftRulePack.h"
#include "TrafficFiles/RulePackError.h"

#include <QByteArray>

#include <variant>

// Limits for hostile input: larger documents are refused before parsing, deeper nesting while parsing.
inline constexpr qint64 rulePackMaxBytes = qint64(64) * 1024 * 1024;
inline constexpr int rulePackMaxDepth = 64;

// Reads a pack: the top-level keys (a kind's list that is absent reads as none; a list of a kind this
// version does not know is left out and named in unknownKinds), camel-case keys inside rules read by each rule
// type's own rules, then the format (exact), then the schema version. Every failure of the document itself is
// decodeFailed with a description that names the key path ("request_mappings[2].statusCode: expected an
// integer").
std::variant<QuenloftRulePack, RulePackError> decodeRulePack(const QByteArray& data);

// True when the bytes are JSON whose top level is an object with "format" equal to "quenloft_rule_pack".
// Nothing else is looked at; never fails.
bool isRulePackData(const QByteArray& data);
