#pragma once

#include <QList>
#include <QString>

#include <vector>

enum class JsonColorRole : quint8 { Base, Key, String, Number, Boolean, Null, Punctuation };

struct JsonColorRange {
    qsizetype start = 0; // UTF-16 units
    qsizetype length = 0;
    JsonColorRole role = JsonColorRole::Base;
    bool operator==(const JsonColorRange&) const = default;
};

// The five colouring passes (strings, numbers after a colon, booleans, null, brackets) in the order they
// apply; a later range overrides an earlier one where they overlap. Linear time: the scanners never
// backtrack, so a 5 MB string or an unterminated quote costs one pass.
QList<JsonColorRange> jsonHighlightRanges(const QString& text);

// The same colours as non-overlapping runs in text order, base-coloured gaps left out.
std::vector<JsonColorRange> jsonColorRuns(const QString& text);
