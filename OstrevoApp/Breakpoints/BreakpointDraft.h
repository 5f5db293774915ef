#pragma once

#include "Breakpoints/BreakpointState.h"
#include "Traffic/TrafficEntry.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// What a raw HTTP response text reads as.
struct ParsedRawResponse {
    std::optional<quint16> statusCode;
    QString reasonPhrase;
    HeaderMap headers;
    QString bodyText;

    bool operator==(const ParsedRawResponse& other) const = default;
};

// The editable copy of one paused exchange: its request and response together with the texts the editor's
// fields show. The texts are for showing and editing only: the paused message's own bytes stay in the draft
// and are what goes back to the core until the user changes a body's text, so an unedited compressed,
// binary or non-UTF-8 body is never replaced by its display text.
struct BreakpointDraft {
    HttpRequest request;
    std::optional<HttpResponse> response;
    QString requestBodyText;
    QString responseBodyText;
    QString responseStatusCodeText;
    QString responseRawText;

    // The bytes as paused and the text first shown for them.
    QByteArray pausedRequestBody;
    QString shownRequestBodyText;
    std::optional<HttpResponse> pausedResponse;
    // The body texts the response was shown with: the body field's and the raw text's.
    QStringList shownResponseBodyTexts;
    bool pausedResponseIsBinary = false;

    bool operator==(const BreakpointDraft& other) const = default;

    static BreakpointDraft init(const BreakpointState& state, const std::optional<TrafficEntry>& entry);

    // Request and response with their own bytes from now on: what hydration found in the stored entry.
    void adoptPausedRequest(const HttpRequest& request, const QString& shownText);
    void adoptPausedResponse(const HttpResponse& response, const QString& shownText, bool isBinary);

    // The bytes a request body text stands for: the paused bytes while the text is the one shown for them.
    QByteArray requestBodyBytes(const QString& text) const;
    // Whether a response body text is still the one shown for the paused bytes (line ends aside).
    bool isShownResponseBodyText(const QString& text) const;
    // The response with the body a text stands for: the paused bytes and their Content-Encoding while the
    // text is unchanged, else the text's UTF-8 with the Content-Encoding dropped.
    HttpResponse withResponseBodyText(HttpResponse response, const QString& text) const;
    // What Execute hands the core for a response taken from this draft: preparedResponse, keeping the
    // Content-Encoding of the paused bytes when those are still the body.
    HttpResponse outgoingResponse(const HttpResponse& response) const;
    // The response with a body a rule can serve: decoded display text, or the bytes of a binary body.
    HttpResponse decodedResponse(const HttpResponse& response) const;
};

// The draft's text forms and the preparation of a response for the core; pure functions.
namespace BreakpointDrafts {

HttpRequest placeholderRequest(const QString& entryId);
bool isJSONBody(const HttpRequest& request, const QString& text);
QString responseBodyText(const std::optional<HttpResponse>& response);
QString headerLinesText(const std::optional<HttpResponse>& response);
QString rawResponseText(const std::optional<HttpResponse>& response);
// The same layout with a body text of the caller's (an edited body is written as typed).
QString rawResponseText(const HttpResponse& response, const QString& bodyText);
HeaderMap parseHeaderLines(const QString& text);
ParsedRawResponse parseRawResponse(const QString& text);
HttpResponse responseFromRawText(const QString& text, const HttpResponse& base);
HeaderMap stripFramingHeaders(const HeaderMap& headers);
HttpResponse preparedResponse(const HttpResponse& response);
QHash<QString, BreakpointDraft> pruneCache(const QHash<QString, BreakpointDraft>& cache,
                                           const QSet<QString>& ids);

} // namespace BreakpointDrafts
