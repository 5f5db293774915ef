#include "BodyPreview/RequestBodyPresentation.h"

#include "BodyPreview/BodyTextLimits.h"
#include "Platform/NumberText.h"
#include "Traffic/TrafficEntryDisplay.h"

#include <QStringDecoder>

#include <nlohmann/json.hpp>

QString prettyPrintedJSONString(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const auto parsed = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (parsed.is_discarded() || (!parsed.is_object() && !parsed.is_array())) {
        return text;
    }
    const std::string out = parsed.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString result = decoder.decode(QByteArrayView(out.data(), qsizetype(out.size())));
    return decoder.hasError() ? text : result;
}

namespace RequestBodyRules {

namespace {

QString trimSpacesAndTabs(const QString& s) {
    qsizetype b = 0;
    while (b < s.size() && (s[b] == QLatin1Char(' ') || s[b] == QLatin1Char('\t'))) {
        ++b;
    }
    return s.mid(b);
}

bool isBinaryMarker(const QString& text) {
    return text.startsWith(QLatin1String("[Binary data:"));
}

} // namespace

bool isJsonBody(const QString& text, const HeaderMap& headers) {
    if (isBinaryMarker(text) || text.isEmpty()) {
        return false;
    }
    if (headers.value(QStringLiteral("content-type")).contains(QLatin1String("application/json"))) {
        return true;
    }
    const QString trimmed = trimSpacesAndTabs(text);
    return trimmed.startsWith(QLatin1Char('{')) || trimmed.startsWith(QLatin1Char('['));
}

RequestBodyAnalysis analyze(const HttpRequest& request) {
    RequestBodyAnalysis a;
    const std::optional<QString> text = bodyText(request);
    if (!text || text->isEmpty() || isBinaryMarker(*text)) {
        return a;
    }
    a.hasText = true;
    a.isJson = isJsonBody(*text, request.headers);
    a.shownText = a.isJson ? prettyPrintedJSONString(*text) : *text;
    a.isLarge = BodyTextLimits::exceeds(a.shownText, BodyTextLimits::inlineCharacterLimit);
    if (a.isLarge) {
        a.tooLargeSubtitle = BodyTextLimits::tooLargeSubtitle(a.shownText);
    }
    return a;
}

RequestBodyPresentation choose(const HttpRequest& request, const std::optional<QString>& grpcText,
                               const RequestBodyAnalysis& analysis, const MediaKind& media,
                               bool largeTextVisible) {
    RequestBodyPresentation p;
    using B = RequestBodyBranch;
    if (grpcText) {
        p.branch = B::GrpcText;
        p.text = *grpcText;
        return p;
    }
    if (analysis.hasText) {
        if (analysis.isLarge && !largeTextVisible) {
            p.branch = analysis.isJson ? B::LargeJson : B::LargeText;
            p.cardTitle = analysis.isJson ? QStringLiteral("JSON") : QStringLiteral("Plain Text");
            p.cardSymbol = analysis.isJson ? QStringLiteral("curlybraces") : QStringLiteral("doc.text");
            p.cardSubtitle = analysis.tooLargeSubtitle;
            return p;
        }
        p.branch = analysis.isJson ? B::Json : B::Text;
        p.text = analysis.shownText;
        return p;
    }
    if (request.body.isEmpty()) {
        p.branch = B::Empty;
        return p;
    }
    switch (media.kind) {
    case MediaKind::Kind::Image:
        p.branch = B::Image;
        break;
    case MediaKind::Kind::Av:
        p.branch = B::MediaPlayer;
        p.text = media.contentType;
        break;
    default:
        p.branch = B::Binary;
        p.text = Platform::countText(request.body.size()) + QStringLiteral(" bytes");
        break;
    }
    return p;
}

QString hexPreview(const QByteArray& body) {
    const qsizetype n = body.size();
    const qsizetype shown = std::min<qsizetype>(n, hexPreviewLimit);
    QString out;
    out.reserve(shown * 3 + 64);
    static const char digits[] = "0123456789abcdef";
    for (qsizetype i = 0; i < shown; ++i) {
        if (i > 0) {
            out.append(QLatin1Char(' '));
        }
        const auto b = static_cast<unsigned char>(body[i]);
        out.append(QLatin1Char(digits[b >> 4]));
        out.append(QLatin1Char(digits[b & 0xf]));
    }
    if (n > hexPreviewLimit) {
        out.append(QStringLiteral("\n\u2026 (%1 more bytes \u2014 use Raw tab for full content)")
                       .arg(n - hexPreviewLimit));
    }
    return out;
}

} // namespace RequestBodyRules
