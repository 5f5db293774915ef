#pragma once

#include <QString>

// Text measures of the body previews. Counts are of user-perceived characters (grapheme clusters) and stop
// early, so asking whether a 10 MB text is over 50,000 characters looks at about 50,000 of them.
namespace BodyTextLimits {

constexpr qsizetype inlineCharacterLimit = 50000;
constexpr qsizetype cutCharacterLimit = 500000;
// A label, tooltip or error text quoting body content: laying out a whole body in one line takes minutes.
constexpr qsizetype labelCharacterLimit = 200;

// The number of grapheme clusters, or cap when there are more.
qsizetype graphemeCountUpTo(const QString& text, qsizetype cap);
// More than `limit` grapheme clusters.
inline bool exceeds(const QString& text, qsizetype limit) {
    return graphemeCountUpTo(text, limit + 1) > limit;
}
// UTF-8 length without converting.
qint64 utf8Length(const QString& text);
// U+0000 to U+001F except tab, line feed and carriage return, and U+007F, become U+FFFD.
QString replaceControlCharacters(const QString& text);
// The first 500,000 characters, then two line feeds and "… (truncated)"; shorter texts whole.
QString cutForDisplay(const QString& text);
// The first 200 characters, then "…"; shorter texts whole.
QString cutForLabel(const QString& text);
// "~N KB · too large to render inline", N the UTF-8 size divided by 1,024, rounded down.
QString tooLargeSubtitle(const QString& text);
// The same for a text of textBytes shown for a body of receivedBytes: when the two differ (a body
// pretty-printed or decoded for display) it names both, "~N KB as text, S received · …", S as the API
// client's status writes a size; a count of 0 or less is unknown.
QString tooLargeSubtitle(qint64 textBytes, qint64 receivedBytes);
// A byte count as the app writes sizes: "512 B", "110.8 KB", "2.4 MB".
QString byteCountText(qint64 bytes);

} // namespace BodyTextLimits
