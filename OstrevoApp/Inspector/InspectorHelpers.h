#pragma once

#include "Traffic/CurlCommand.h"
#include "Traffic/TrafficEntry.h"

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

// Small pure rules shared by the inspector's panes, header tables and the paused-exchange editor.

QString httpReasonPhrase(qint64 code);
QColor statusCodeColor(quint16 code);

// True when the content type (exact keys "content-type", then "Content-Type") mentions json, or the
// trimmed text opens an object or array. The text is not parsed.
bool looksLikeJsonBody(const QString& text, const HeaderMap& headers);
inline bool isJsonBodyText(const QString& text, const HeaderMap& headers) {
    return looksLikeJsonBody(text, headers);
}

enum class RequestDetailTab { header, body, raw, curl };
enum class ResponseDetailTab { header, body, raw };

QString rawValue(RequestDetailTab tab);
QString rawValue(ResponseDetailTab tab);
QList<RequestDetailTab> allRequestTabs();
QList<ResponseDetailTab> allResponseTabs();
// Exact, case-sensitive comparison with the raw values; anything else gives no tab.
std::optional<RequestDetailTab> requestTabFromText(const QString& text);
std::optional<ResponseDetailTab> responseTabFromText(const QString& text);
// The pane's fallbacks: Header on the request side, Body on the response side.
RequestDetailTab selectedRequestTab(const QString& stored);
ResponseDetailTab selectedResponseTab(const QString& stored);

inline constexpr double kDividerMin = 0.2;
inline constexpr double kDividerMax = 0.8;
inline constexpr int kPaneMinWidth = 300;
// Position after a drag of `translation` pixels started at `start` in an inspector `width` wide.
double dividerAfterDrag(double start, double translation, double width);

// "id|status|duration|responseBytes|requestBytes|hasResponse": changes whenever an update matters.
QString entryChangeKey(const TrafficEntry& entry);
// A re-read after a selection change replaces the shown copy only when it carries more.
bool fetchedEntryWorthApplying(const TrafficEntry& fetched, const TrafficEntry& current);
// Whether merging `merged` over `base` calls for decoding the response body again.
bool responseNeedsRedecode(const TrafficEntry& base, const TrafficEntry& merged);

// Every pair sorted by lower-cased name, none dropped.
QList<HeaderPair> sortedResponseHeaders(const HeaderMap& headers);
// "X-Custom-Header", then "X-Custom-Header-2", "-3"...: the first name not present exactly.
QString nextCustomHeaderName(const HeaderMap& headers);

// What the Code field keeps of typed text (every Unicode numeral) and the code it reads as, when the
// kept text is ASCII digits within 0...65535.
struct StatusCodeFieldInput {
    QString kept;
    std::optional<quint16> code;
};
StatusCodeFieldInput parseStatusCodeField(const QString& typed);

// A header value that would end the header line (CR, LF or NUL) cannot be written.
bool isValidHeaderValue(const QString& value);
