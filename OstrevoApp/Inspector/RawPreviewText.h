#pragma once

#include "Traffic/TrafficEntry.h"

#include <QString>
#include <optional>

// The raw HTTP text of the Raw tabs, as pure functions of what the panes hold.

inline constexpr int kRequestHexLimit = 512;
inline constexpr int kResponseHexLimit = 256;
inline constexpr int kResponseTextGraphemeLimit = 32000;

// Decoded display form of a response body, as the inspector keeps it.
struct ShownBody {
    QString content;
    bool isJSON = false;
    bool isBinary = false;
    bool operator==(const ShownBody& other) const = default;
};

// The first `limit` bytes as "%02x" pairs joined by spaces, then " …" when more bytes follow.
QString hexPreview(const QByteArray& body, int limit);
// Cut at `limit` extended grapheme clusters, followed by "\n\n… (truncated)" when anything was cut.
QString truncatedToGraphemes(const QString& text, int limit);

QString requestRawText(const HttpRequest& request, const QString& host);
// `decoded` absent runs the body formatter here; callers with large bodies decode first.
QString responseRawText(const HttpResponse& response, const std::optional<ShownBody>& decoded);
// Status line and headers with the blank line, without any body line: shown while a large body decodes.
QString responseRawHead(const HttpResponse& response);

bool isConnectTunnelRow(const QString& requestMethod, quint16 statusCode, const QString& tunnelHost);
// `interceptionEnabled` is the interception rules' answer for the trimmed host.
bool needsSslPrompt(const QString& scheme, const QString& requestMethod, const QString& tunnelHost,
                    bool interceptionEnabled);

// Lines of a text split at every line feed; an empty text has one.
qsizetype lineNumberCount(const QString& text);
