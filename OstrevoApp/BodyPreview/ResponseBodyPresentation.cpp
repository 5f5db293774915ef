#include "BodyPreview/ResponseBodyPresentation.h"

#include "BodyPreview/BodyTextLimits.h"

namespace ResponseBodyRules {

QString trimmedHost(const ResponseBodyInputs& in) {
    return in.tunnelHost.trimmed();
}

bool isConnectTunnelRow(const ResponseBodyInputs& in) {
    return in.requestMethod.toUpper() == QLatin1String("CONNECT") && in.response.statusCode == 200 &&
           !trimmedHost(in).isEmpty();
}

bool needsSslPrompt(const ResponseBodyInputs& in, const SslCheck& isSslMitmEnabled) {
    const QString host = trimmedHost(in);
    return in.scheme.toLower() == QLatin1String("https") &&
           in.requestMethod.toUpper() != QLatin1String("CONNECT") && !host.isEmpty() &&
           !isSslMitmEnabled(host);
}

DisplayedBody displayedBody(const ResponseBodyInputs& in, const std::optional<DisplayedBody>& formatted) {
    if (in.decoded) {
        return *in.decoded;
    }
    if (in.isDecodingBody) {
        return {};
    }
    return formatted.value_or(DisplayedBody{});
}

ResponseBodyFacts analyze(const DisplayedBody& body) {
    ResponseBodyFacts facts;
    facts.graphemes = BodyTextLimits::graphemeCountUpTo(body.text, BodyTextLimits::inlineCharacterLimit + 1);
    if (!body.isJson || body.isBinary) {
        facts.cleaned = BodyTextLimits::cutForDisplay(BodyTextLimits::replaceControlCharacters(body.text));
        facts.cleanedGraphemes =
            BodyTextLimits::graphemeCountUpTo(facts.cleaned, BodyTextLimits::inlineCharacterLimit + 1);
    }
    if (facts.graphemes > BodyTextLimits::inlineCharacterLimit ||
        facts.cleanedGraphemes > BodyTextLimits::inlineCharacterLimit) {
        facts.textBytes = BodyTextLimits::utf8Length(body.text);
        facts.tooLargeSubtitle = BodyTextLimits::tooLargeSubtitle(facts.textBytes, 0);
    }
    return facts;
}

bool canExpandBody(const ResponseBodyInputs& in, const DisplayedBody& body, const ResponseBodyFacts& facts,
                   const SslCheck& isSslMitmEnabled) {
    if (!in.decoded && in.isDecodingBody) {
        return false;
    }
    return !body.text.isEmpty() && !body.isBinary && !isConnectTunnelRow(in) &&
           !needsSslPrompt(in, isSslMitmEnabled) &&
           !contentBaseType(in.response.headers).startsWith(QLatin1String("image/")) &&
           (body.isJson || facts.graphemes > BodyTextLimits::inlineCharacterLimit);
}

bool hasCopyableJson(const ResponseBodyInputs& in, const DisplayedBody& body,
                     const SslCheck& isSslMitmEnabled) {
    return body.isJson && !body.text.isEmpty() && !needsSslPrompt(in, isSslMitmEnabled);
}

QString statusMessage(quint16 statusCode) {
    switch (statusCode) {
    case 204:
        return QStringLiteral("204 No Content");
    case 205:
        return QStringLiteral("205 Reset Content");
    case 304:
        return QStringLiteral("304 Not Modified");
    default:
        return QStringLiteral("No response body");
    }
}

ResponseBodyPresentation choose(const ResponseBodyInputs& in, const DisplayedBody& body,
                                const ResponseBodyFacts& facts, const MediaKind& media,
                                const std::optional<QString>& grpcText, bool skeletonVisible,
                                const SslCheck& isSslMitmEnabled) {
    ResponseBodyPresentation p;
    p.showCopyButton = hasCopyableJson(in, body, isSslMitmEnabled);
    p.showExpandButton = canExpandBody(in, body, facts, isSslMitmEnabled);
    using B = ResponseBodyBranch;
    if (isConnectTunnelRow(in)) {
        p.branch = B::TunnelPrompt;
        return p;
    }
    if (needsSslPrompt(in, isSslMitmEnabled)) {
        p.branch = B::InnerHttpsPrompt;
        return p;
    }
    if (media.kind == MediaKind::Kind::Image) {
        p.branch = B::ImagePreview;
        return p;
    }
    if (media.kind == MediaKind::Kind::Av) {
        p.branch = B::MediaPlayer;
        p.text = media.contentType;
        return p;
    }
    if (!in.decoded && in.isDecodingBody) {
        p.branch = skeletonVisible ? B::DecodingIndicator : B::DecodingBlank;
        if (skeletonVisible) {
            p.text = QStringLiteral("Decoding\u2026");
        }
        return p;
    }
    if (grpcText) {
        p.branch = B::GrpcText;
        p.text = *grpcText;
        return p;
    }
    if (body.text.isEmpty()) {
        p.branch = B::StatusMessage;
        p.text = statusMessage(in.response.statusCode);
        return p;
    }
    const auto card = [&](B branch, bool json) {
        p.branch = branch;
        p.cardTitle = json ? QStringLiteral("JSON") : QStringLiteral("Plain Text");
        p.cardSymbol = json ? QStringLiteral("curlybraces") : QStringLiteral("doc.text");
        // A text pretty-printed or decoded from the body differs in size from what arrived; the card says
        // which is which, so it agrees with sizes shown elsewhere for the same body.
        p.cardSubtitle = BodyTextLimits::tooLargeSubtitle(facts.textBytes, in.response.body.size());
    };
    if (body.isBinary) {
        p.branch = B::BinaryText;
        p.text = facts.cleaned;
        return p;
    }
    if (body.isJson) {
        if (facts.graphemes <= BodyTextLimits::inlineCharacterLimit) {
            p.branch = B::Json;
            p.text = body.text;
        } else {
            card(B::TooLargeJson, true);
        }
        return p;
    }
    if (facts.cleanedGraphemes <= BodyTextLimits::inlineCharacterLimit) {
        p.branch = B::Text;
        p.text = facts.cleaned;
    } else {
        card(B::TooLargePlainText, false);
    }
    return p;
}

} // namespace ResponseBodyRules
