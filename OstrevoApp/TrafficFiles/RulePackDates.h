#pragma once

#include "Platform/JsonObjectReader.h"

#include <QDateTime>
#include <QString>

#include <optional>

// Dates in a rule pack: ISO 8601 internet date-time text, written in UTC with "Z" and no fraction
// ("2026-01-31T09:05:00Z"), read with "Z" or a "+hh:mm"/"-hh:mm" offset; years 1 to 9999 only.
QString rulePackDateText(const QDateTime& date);
std::optional<QDateTime> rulePackDateFromText(const QString& text);

// Map Local rules keep their dates as seconds since 2001-01-01 00:00:00 UTC. Converting to a date drops
// the fraction and keeps the result within the years the text can hold.
double rulePackReferenceSeconds(const QDateTime& date);
QDateTime rulePackDateFromReferenceSeconds(double seconds);

// The date text at key, failing with the key's path when it is missing or not such a text.
QDateTime readRulePackDate(const Platform::JsonObjectReader& reader, const char* key);
