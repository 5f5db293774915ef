#pragma once

#include "BodyPreview/MediaSniffing.h"
#include "Traffic/TrafficEntry.h"

#include <QString>

#include <functional>
#include <optional>

// The body text a response preview reads: the caller's decoding, or the formatter's.
struct DisplayedBody {
    QString text;
    bool isJson = false;
    bool isBinary = false;
    bool operator==(const DisplayedBody&) const = default;
};

// What the inspector (or the API client) hands the response preview.
struct ResponseBodyInputs {
    HttpResponse response;
    std::optional<DisplayedBody> decoded;
    bool isDecodingBody = false;
    QString entryId;
    QString requestMethod;
    QString tunnelHost;
    QString scheme;
};

// Measures of the displayed text that are too costly for the GUI thread on a large body.
struct ResponseBodyFacts {
    qsizetype graphemes = 0; // capped at the inline limit + 1
    QString cleaned;         // control characters replaced and cut at 500,000; only for non-JSON or binary
    qsizetype cleanedGraphemes = 0;
    QString tooLargeSubtitle;
    qint64 textBytes = 0; // UTF-8 size of the text, measured with the too-large subtitle
};

enum class ResponseBodyBranch {
    TunnelPrompt,
    InnerHttpsPrompt,
    ImagePreview,
    MediaPlayer,
    DecodingIndicator,
    DecodingBlank,
    GrpcText,
    StatusMessage,
    BinaryText,
    Json,
    Text,
    TooLargeJson,
    TooLargePlainText,
};

struct ResponseBodyPresentation {
    ResponseBodyBranch branch = ResponseBodyBranch::DecodingBlank;
    QString text; // status message, gRPC text, cleaned text or JSON text, by branch
    QString cardTitle;
    QString cardSymbol;
    QString cardSubtitle;
    bool showCopyButton = false;
    bool showExpandButton = false;
};

// The rules of the response body preview, free of widgets so they can be checked as a table.
namespace ResponseBodyRules {

using SslCheck = std::function<bool(const QString& trimmedHost)>;

QString trimmedHost(const ResponseBodyInputs& in);
bool isConnectTunnelRow(const ResponseBodyInputs& in);
bool needsSslPrompt(const ResponseBodyInputs& in, const SslCheck& isSslMitmEnabled);
// `formatted` is the formatter's output for the response, used when the caller decoded nothing.
DisplayedBody displayedBody(const ResponseBodyInputs& in, const std::optional<DisplayedBody>& formatted);
ResponseBodyFacts analyze(const DisplayedBody& body);
bool canExpandBody(const ResponseBodyInputs& in, const DisplayedBody& body, const ResponseBodyFacts& facts,
                   const SslCheck& isSslMitmEnabled);
bool hasCopyableJson(const ResponseBodyInputs& in, const DisplayedBody& body,
                     const SslCheck& isSslMitmEnabled);
QString statusMessage(quint16 statusCode);

ResponseBodyPresentation choose(const ResponseBodyInputs& in, const DisplayedBody& body,
                                const ResponseBodyFacts& facts, const MediaKind& media,
                                const std::optional<QString>& grpcText, bool skeletonVisible,
                                const SslCheck& isSslMitmEnabled);

} // namespace ResponseBodyRules
