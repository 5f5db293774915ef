#include "Inspector/RawPreviewText.h"

#include "BodyPreview/BodyFormatter.h"
#include "Inspector/InspectorHelpers.h"
#include "Traffic/CurlCommand.h"
#include "Traffic/TrafficEntryDisplay.h"

#include <QStringList>
#include <QTextBoundaryFinder>

QString hexPreview(const QByteArray& body, int limit) {
    const qsizetype count = std::min<qsizetype>(body.size(), limit);
    QString out;
    out.reserve(count * 3 + 2);
    static const char digits[] = "0123456789abcdef";
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0) {
            out += QLatin1Char(' ');
        }
        const auto byte = static_cast<unsigned char>(body[i]);
        out += QLatin1Char(digits[byte >> 4]);
        out += QLatin1Char(digits[byte & 0xf]);
    }
    if (body.size() > limit) {
        out += QStringLiteral(" \u2026");
    }
    return out;
}

QString truncatedToGraphemes(const QString& text, int limit) {
    // Each grapheme holds at least one UTF-16 unit, so shorter texts need no walk.
    if (text.size() <= limit) {
        return text;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype position = 0;
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) {
            return text;
        }
        position = next;
        ++count;
    }
    if (position >= text.size()) {
        return text;
    }
    return text.left(position) + QStringLiteral("\n\n\u2026 (truncated)");
}

QString requestRawText(const HttpRequest& request, const QString& host) {
    QStringList lines;
    lines << request.method + QLatin1Char(' ') + request.path + QLatin1Char(' ') + request.version;
    for (const HeaderPair& pair : curlHeaders(request, host)) {
        lines << pair.first + QStringLiteral(": ") + pair.second;
    }
    lines << QString();
    if (!request.body.isEmpty()) {
        const std::optional<QString> text = bodyText(request);
        lines << ((text && !text->isEmpty()) ? *text : hexPreview(request.body, kRequestHexLimit));
    }
    return lines.join(QLatin1Char('\n'));
}

QString responseRawHead(const HttpResponse& response) {
    QStringList lines;
    lines << QStringLiteral("HTTP/1.1 %1 %2").arg(response.statusCode).arg(response.statusText);
    for (const HeaderPair& pair : sortedResponseHeaders(response.headers)) {
        lines << pair.first + QStringLiteral(": ") + pair.second;
    }
    lines << QString();
    return lines.join(QLatin1Char('\n'));
}

QString responseRawText(const HttpResponse& response, const std::optional<ShownBody>& decoded) {
    QString text = responseRawHead(response);
    if (response.body.isEmpty()) {
        return text;
    }
    ShownBody body;
    if (decoded) {
        body = *decoded;
    } else {
        const FormattedBody formatted =
            formatBodyForDisplay(response.body, response.headers, int(response.statusCode));
        body = {formatted.text, formatted.isJson, formatted.isBinary};
    }
    text += QLatin1Char('\n');
    text += body.isBinary ? hexPreview(response.body, kResponseHexLimit)
                          : truncatedToGraphemes(body.content, kResponseTextGraphemeLimit);
    return text;
}

bool isConnectTunnelRow(const QString& requestMethod, quint16 statusCode, const QString& tunnelHost) {
    return requestMethod.toUpper() == QStringLiteral("CONNECT") && statusCode == 200 &&
           !tunnelHost.trimmed().isEmpty();
}

bool needsSslPrompt(const QString& scheme, const QString& requestMethod, const QString& tunnelHost,
                    bool interceptionEnabled) {
    return scheme.toLower() == QStringLiteral("https") &&
           requestMethod.toUpper() != QStringLiteral("CONNECT") && !tunnelHost.trimmed().isEmpty() &&
           !interceptionEnabled;
}

qsizetype lineNumberCount(const QString& text) {
    return text.count(QLatin1Char('\n')) + 1;
}
