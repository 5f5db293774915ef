#include "Traffic/StatusReason.h"

#include "codec/BodyCodec.h"

QString reasonPhraseOf(qint64 code, const QString& fallback) {
    if (code == 999) {
        return QStringLiteral("Breakpoint Cancelled");
    }
    if (code < 100 || code > 599) {
        return fallback;
    }
    const std::string_view phrase = ostrevo::codec::reasonPhrase(int(code));
    return phrase.empty() ? fallback : QString::fromLatin1(phrase.data(), qsizetype(phrase.size()));
}
