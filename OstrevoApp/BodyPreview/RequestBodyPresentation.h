#pragma once

#include "BodyPreview/MediaSniffing.h"
#include "Traffic/TrafficEntry.h"

#include <QString>

#include <optional>

// Re-serialised pretty with sorted keys and "/" left alone; the input itself when it is not a JSON object or
// array.
QString prettyPrintedJSONString(const QString& text);

enum class RequestBodyBranch {
    GrpcText,
    Json,
    Text,
    LargeJson,
    LargeText,
    Image,
    MediaPlayer,
    Binary,
    Empty
};

// The costly part of choosing (UTF-8 decoding, pretty-printing, counting), done once per body.
struct RequestBodyAnalysis {
    bool hasText = false; // decodes as UTF-8 to a non-empty text
    bool isJson = false;
    QString shownText;    // pretty JSON or the text
    bool isLarge = false; // over 50,000 characters
    QString tooLargeSubtitle;
};

struct RequestBodyPresentation {
    RequestBodyBranch branch = RequestBodyBranch::Empty;
    QString text;
    QString cardTitle;
    QString cardSymbol;
    QString cardSubtitle;
};

namespace RequestBodyRules {

constexpr int hexPreviewLimit = 512;

// Only the exact key "content-type" is read here, and its test is case-sensitive.
bool isJsonBody(const QString& text, const HeaderMap& headers);
RequestBodyAnalysis analyze(const HttpRequest& request);
RequestBodyPresentation choose(const HttpRequest& request, const std::optional<QString>& grpcText,
                               const RequestBodyAnalysis& analysis, const MediaKind& media,
                               bool largeTextVisible);
// At most 512 bytes as lower-case hex pairs, then a note counting the rest.
QString hexPreview(const QByteArray& body);

} // namespace RequestBodyRules
