#include "Breakpoints/BreakpointDraft.h"

#include "BodyPreview/BodyFormatter.h"
#include "BodyPreview/RequestBodyPresentation.h"
#include "Inspector/InspectorHelpers.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

// Marks a request the editor knows nothing about; the reserved .invalid domain never resolves.
const QString kPlaceholderHost = QStringLiteral("unknown-request.invalid");

struct ShownResponseBody {
    QString text;
    bool isBinary = false;
};

ShownResponseBody shownResponseBody(const std::optional<HttpResponse>& response) {
    if (!response || response->body.isEmpty()) {
        return {};
    }
    const FormattedBody formatted =
        formatBodyForDisplay(response->body, response->headers, int(response->statusCode));
    if (!formatted.text.isEmpty() && formatted.isJson && !formatted.isBinary) {
        return {prettyPrintedJSONString(formatted.text), false};
    }
    return {formatted.text, formatted.isBinary};
}

QString requestBodyDisplayText(const HttpRequest& request) {
    if (request.body.isEmpty()) {
        return {};
    }
    // Invalid sequences become U+FFFD; the paused bytes stay in the draft beside this text.
    const QString text = QString::fromUtf8(request.body);
    return BreakpointDrafts::isJSONBody(request, text) ? prettyPrintedJSONString(text) : text;
}

QString foldedLineEnds(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

bool isNamed(const QString& name, QLatin1StringView lowerName) {
    return name.compare(lowerName, Qt::CaseInsensitive) == 0;
}

void removeHeaders(HeaderMap& headers, QLatin1StringView lowerName) {
    for (auto it = headers.begin(); it != headers.end();) {
        it = isNamed(it.key(), lowerName) ? headers.erase(it) : std::next(it);
    }
}

// Decimal digits, an optional "+", 0...65535; "-" only before zeros.
std::optional<quint16> readStatusNumber(const QString& text) {
    QStringView digits(text);
    bool negative = false;
    if (digits.startsWith(QLatin1Char('+'))) {
        digits = digits.mid(1);
    } else if (digits.startsWith(QLatin1Char('-'))) {
        digits = digits.mid(1);
        negative = true;
    }
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    quint32 value = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
        value = value * 10 + quint32(c.unicode() - '0');
        if (value > 65535) {
            return std::nullopt;
        }
    }
    if (negative && value != 0) {
        return std::nullopt;
    }
    return quint16(value);
}

bool parsesAsJsonDocument(const QByteArray& body) {
    const QByteArray trimmed = body.trimmed();
    if (!trimmed.startsWith('{') && !trimmed.startsWith('[')) {
        return false;
    }
    return nlohmann::json::accept(trimmed.constBegin(), trimmed.constEnd());
}

} // namespace

BreakpointDraft BreakpointDraft::init(const BreakpointState& state,
                                      const std::optional<TrafficEntry>& entry) {
    BreakpointDraft draft;
    if (state.originalRequest) {
        draft.request = *state.originalRequest;
    } else if (state.modifiedRequest) {
        draft.request = *state.modifiedRequest;
    } else if (entry) {
        draft.request = entry->request;
    } else {
        draft.request = BreakpointDrafts::placeholderRequest(state.entryId);
    }
    if (state.originalResponse) {
        draft.response = state.originalResponse;
    } else if (state.modifiedResponse) {
        draft.response = state.modifiedResponse;
    } else if (entry && entry->response) {
        draft.response = entry->response;
    } else if (state.stage == BreakpointState::BreakpointStage::response) {
        HttpResponse placeholder;
        placeholder.statusCode = 200;
        placeholder.statusText = QStringLiteral("OK");
        placeholder.version = QStringLiteral("HTTP/1.1");
        draft.response = placeholder;
    }
    draft.requestBodyText = requestBodyDisplayText(draft.request);
    draft.pausedRequestBody = draft.request.body;
    draft.shownRequestBodyText = draft.requestBodyText;

    const ShownResponseBody shown = shownResponseBody(draft.response);
    draft.responseBodyText = shown.text;
    draft.responseStatusCodeText =
        draft.response ? QString::number(draft.response->statusCode) : QStringLiteral("200");
    draft.responseRawText = BreakpointDrafts::rawResponseText(draft.response);
    if (draft.response) {
        draft.pausedResponse = draft.response;
        draft.pausedResponseIsBinary = shown.isBinary;
        draft.shownResponseBodyTexts = {draft.responseBodyText,
                                        BreakpointDrafts::parseRawResponse(draft.responseRawText).bodyText};
    }
    return draft;
}

HttpRequest BreakpointDrafts::placeholderRequest(const QString& entryId) {
    HttpRequest request;
    request.method = QStringLiteral("GET");
    request.url = QStringLiteral("https://") + kPlaceholderHost + QStringLiteral("/") + entryId;
    request.path = QStringLiteral("/");
    request.version = QStringLiteral("HTTP/1.1");
    return request;
}

bool BreakpointDrafts::isJSONBody(const HttpRequest& request, const QString& text) {
    QString contentType;
    if (auto it = request.headers.constFind(QStringLiteral("content-type")); it != request.headers.cend()) {
        contentType = it.value();
    } else if (auto it2 = request.headers.constFind(QStringLiteral("Content-Type"));
               it2 != request.headers.cend()) {
        contentType = it2.value();
    }
    if (contentType.toLower().contains(QLatin1String("json"))) {
        return true;
    }
    // Spaces and tabs only: a body that opens with a line break is not taken for JSON.
    qsizetype start = 0;
    while (start < text.size() &&
           (text.at(start) == QLatin1Char(' ') || text.at(start) == QLatin1Char('\t'))) {
        ++start;
    }
    return start < text.size() && (text.at(start) == QLatin1Char('{') || text.at(start) == QLatin1Char('['));
}

QString BreakpointDrafts::responseBodyText(const std::optional<HttpResponse>& response) {
    return shownResponseBody(response).text;
}

QString BreakpointDrafts::headerLinesText(const std::optional<HttpResponse>& response) {
    if (!response) {
        return {};
    }
    QStringList lines;
    for (const auto& [name, value] : sortedResponseHeaders(response->headers)) {
        lines.append(name + QStringLiteral(": ") + value);
    }
    return lines.join(QLatin1Char('\n'));
}

QString BreakpointDrafts::rawResponseText(const std::optional<HttpResponse>& response) {
    if (!response) {
        return {};
    }
    const QString body =
        response->body.isEmpty()
            ? QString()
            : formatBodyForDisplay(response->body, response->headers, int(response->statusCode)).text;
    return BreakpointDrafts::rawResponseText(*response, body);
}

QString BreakpointDrafts::rawResponseText(const HttpResponse& response, const QString& bodyText) {
    const QString version = response.version.toUpper().startsWith(QLatin1String("HTTP/"))
                                ? response.version.text()
                                : QStringLiteral("HTTP/") + response.version;
    const QString statusLine = version + QLatin1Char(' ') + QString::number(response.statusCode) +
                               QLatin1Char(' ') + response.statusText;
    const QString headers = BreakpointDrafts::headerLinesText(response);
    if (headers.isEmpty()) {
        return statusLine + QStringLiteral("\n\n") + bodyText;
    }
    return statusLine + QLatin1Char('\n') + headers + QStringLiteral("\n\n") + bodyText;
}

HeaderMap BreakpointDrafts::parseHeaderLines(const QString& text) {
    HeaderMap headers;
    const QStringList pieces = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        const QString line = piece.trimmed();
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (line.isEmpty() || colon < 0) {
            continue;
        }
        const QString name = line.left(colon).trimmed();
        if (name.isEmpty()) {
            continue;
        }
        headers.insert(name, line.mid(colon + 1).trimmed());
    }
    return headers;
}

ParsedRawResponse BreakpointDrafts::parseRawResponse(const QString& text) {
    ParsedRawResponse parsed;
    const QStringList lines = foldedLineEnds(text).split(QLatin1Char('\n'));
    const QString statusLine = lines.first().trimmed();

    QStringList headerLines;
    qsizetype index = 1;
    while (index < lines.size()) {
        const QString& line = lines.at(index);
        if (line.trimmed().isEmpty()) {
            ++index;
            break;
        }
        if (!line.contains(QLatin1Char(':'))) {
            break; // the body's first line
        }
        headerLines.append(line);
        ++index;
    }
    parsed.headers = BreakpointDrafts::parseHeaderLines(headerLines.join(QLatin1Char('\n')));
    parsed.bodyText = lines.mid(index).join(QLatin1Char('\n'));

    const QChar space(u' ');
    if (statusLine.startsWith(QLatin1String("HTTP/"))) {
        const qsizetype firstSpace = statusLine.indexOf(space);
        if (firstSpace < 0) {
            return parsed;
        }
        qsizetype start = firstSpace;
        while (start < statusLine.size() && statusLine.at(start) == space) {
            ++start;
        }
        if (start >= statusLine.size()) {
            return parsed;
        }
        const qsizetype end = statusLine.indexOf(space, start);
        const QString code = end < 0 ? statusLine.mid(start) : statusLine.mid(start, end - start);
        parsed.statusCode = readStatusNumber(code);
        parsed.reasonPhrase = end < 0 ? QString() : statusLine.mid(end + 1);
        return parsed;
    }
    if (statusLine.isEmpty()) {
        return parsed;
    }
    const qsizetype firstSpace = statusLine.indexOf(space);
    parsed.statusCode = readStatusNumber(firstSpace < 0 ? statusLine : statusLine.left(firstSpace));
    parsed.reasonPhrase = firstSpace < 0 ? QString() : statusLine.mid(firstSpace + 1);
    return parsed;
}

HttpResponse BreakpointDrafts::responseFromRawText(const QString& text, const HttpResponse& base) {
    const ParsedRawResponse parsed = BreakpointDrafts::parseRawResponse(text);
    HttpResponse response;
    response.statusCode = parsed.statusCode.value_or(base.statusCode);
    response.statusText =
        parsed.reasonPhrase.isEmpty() ? httpReasonPhrase(response.statusCode) : parsed.reasonPhrase;
    response.version = base.version;
    response.headers = parsed.headers.isEmpty() ? base.headers : parsed.headers;
    response.body = parsed.bodyText.toUtf8();
    response.timestamp = base.timestamp;
    return response;
}

HeaderMap BreakpointDrafts::stripFramingHeaders(const HeaderMap& headers) {
    HeaderMap stripped = headers;
    removeHeaders(stripped, QLatin1StringView("content-length"));
    removeHeaders(stripped, QLatin1StringView("transfer-encoding"));
    removeHeaders(stripped, QLatin1StringView("content-encoding"));
    return stripped;
}

HttpResponse BreakpointDrafts::preparedResponse(const HttpResponse& response) {
    HttpResponse prepared = response;
    prepared.headers = BreakpointDrafts::stripFramingHeaders(response.headers);
    if (!response.body.isEmpty()) {
        const quint16 code = response.statusCode;
        if (code == 204 || code == 205 || code == 304 || (code >= 100 && code <= 200)) {
            prepared.statusCode = 200;
        }
        // A content type in any spelling is the sender's word; only a typeless JSON body is labelled.
        const bool hasContentType =
            std::any_of(prepared.headers.keyBegin(), prepared.headers.keyEnd(),
                        [](const QString& name) { return isNamed(name, QLatin1StringView("content-type")); });
        if (!hasContentType && parsesAsJsonDocument(response.body)) {
            prepared.headers.insert(QStringLiteral("content-type"), QStringLiteral("application/json"));
        }
        prepared.headers.insert(QStringLiteral("content-length"), QString::number(response.body.size()));
    }
    if (prepared.statusText.isEmpty()) {
        prepared.statusText = httpReasonPhrase(prepared.statusCode);
    }
    return prepared;
}

QHash<QString, BreakpointDraft> BreakpointDrafts::pruneCache(const QHash<QString, BreakpointDraft>& cache,
                                                             const QSet<QString>& ids) {
    QHash<QString, BreakpointDraft> pruned;
    for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
        if (ids.contains(it.key())) {
            pruned.insert(it.key(), it.value());
        }
    }
    return pruned;
}

void BreakpointDraft::adoptPausedRequest(const HttpRequest& adopted, const QString& shownText) {
    request = adopted;
    requestBodyText = shownText;
    pausedRequestBody = adopted.body;
    shownRequestBodyText = shownText;
}

void BreakpointDraft::adoptPausedResponse(const HttpResponse& adopted, const QString& shownText,
                                          bool isBinary) {
    response = adopted;
    responseBodyText = shownText;
    responseRawText = BreakpointDrafts::rawResponseText(response);
    responseStatusCodeText = QString::number(adopted.statusCode);
    pausedResponse = adopted;
    pausedResponseIsBinary = isBinary;
    shownResponseBodyTexts = {shownText, BreakpointDrafts::parseRawResponse(responseRawText).bodyText};
}

QByteArray BreakpointDraft::requestBodyBytes(const QString& text) const {
    return text == shownRequestBodyText ? pausedRequestBody : text.toUtf8();
}

bool BreakpointDraft::isShownResponseBodyText(const QString& text) const {
    if (!pausedResponse) {
        return false;
    }
    const QString folded = foldedLineEnds(text);
    return std::any_of(shownResponseBodyTexts.cbegin(), shownResponseBodyTexts.cend(),
                       [&](const QString& shown) { return foldedLineEnds(shown) == folded; });
}

HttpResponse BreakpointDraft::withResponseBodyText(HttpResponse changed, const QString& text) const {
    removeHeaders(changed.headers, QLatin1StringView("content-encoding"));
    if (isShownResponseBodyText(text)) {
        changed.body = pausedResponse->body;
        for (auto it = pausedResponse->headers.cbegin(); it != pausedResponse->headers.cend(); ++it) {
            if (isNamed(it.key(), QLatin1StringView("content-encoding"))) {
                changed.headers.insert(it.key(), it.value());
            }
        }
    } else {
        changed.body = text.toUtf8();
    }
    return changed;
}

HttpResponse BreakpointDraft::outgoingResponse(const HttpResponse& candidate) const {
    HttpResponse prepared = BreakpointDrafts::preparedResponse(candidate);
    if (pausedResponse && !candidate.body.isEmpty() && candidate.body == pausedResponse->body) {
        for (auto it = candidate.headers.cbegin(); it != candidate.headers.cend(); ++it) {
            if (isNamed(it.key(), QLatin1StringView("content-encoding"))) {
                prepared.headers.insert(it.key(), it.value());
            }
        }
    }
    return prepared;
}

HttpResponse BreakpointDraft::decodedResponse(const HttpResponse& candidate) const {
    HttpResponse decoded = candidate;
    if (pausedResponse && !pausedResponseIsBinary && !candidate.body.isEmpty() &&
        candidate.body == pausedResponse->body && !shownResponseBodyTexts.isEmpty()) {
        decoded.body = shownResponseBodyTexts.first().toUtf8();
        removeHeaders(decoded.headers, QLatin1StringView("content-encoding"));
    }
    return decoded;
}
