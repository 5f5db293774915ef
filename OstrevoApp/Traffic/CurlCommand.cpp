#include "Traffic/CurlCommand.h"

#include <QSet>
#include <QStringDecoder>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

constexpr qsizetype maxInlineBodyCharacters = 65536;

// Hop-by-hop and framing headers that curl works out by itself.
bool isExcludedFromCommand(const QString& lowerName) {
    static const QSet<QString> excluded{QStringLiteral("content-length"),    QStringLiteral("connection"),
                                        QStringLiteral("transfer-encoding"), QStringLiteral("upgrade"),
                                        QStringLiteral("proxy-connection"),  QStringLiteral("te")};
    return excluded.contains(lowerName);
}

// Whether text holds at most limit user-perceived characters (grapheme clusters, not bytes).
bool hasAtMostCharacters(const QString& text, qsizetype limit) {
    if (text.size() <= limit) {
        return true; // never more characters than UTF-16 code units
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        if (++count > limit) {
            return false;
        }
    }
    return true;
}

} // namespace

QString fullURL(const HttpRequest& request, const QString& host, const QString& scheme) {
    if (!request.url.isEmpty()) {
        return request.url;
    }
    const QString path =
        request.path.startsWith(QLatin1Char('/')) ? request.path : QLatin1Char('/') + request.path;
    return scheme + QStringLiteral("://") + host + path;
}

QList<HeaderPair> curlHeaders(const HttpRequest& request, const QString& host) {
    struct Item {
        QList<uint> sortKey;
        QString lowerName;
        HeaderPair pair;
    };
    QList<Item> items;
    items.reserve(request.headers.size());
    bool hasHost = false;
    for (auto it = request.headers.constBegin(); it != request.headers.constEnd(); ++it) {
        const QString lower = it.key().toLower();
        hasHost = hasHost || lower == QLatin1String("host");
        items.append({lower.toUcs4(), lower, {it.key(), it.value()}});
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.sortKey < b.sortKey; });

    QList<HeaderPair> pairs;
    QSet<QString> taken;
    if (!hasHost) {
        pairs.append({QStringLiteral("Host"), host});
        taken.insert(QStringLiteral("host"));
    }
    for (const Item& item : items) {
        if (taken.contains(item.lowerName)) {
            continue;
        }
        taken.insert(item.lowerName);
        pairs.append(item.pair);
    }
    return pairs;
}

QString shellQuoted(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString curlCommand(const HttpRequest& request, const QString& host, const QString& scheme) {
    QStringList lines;
    lines.append(QStringLiteral("curl -X ") + shellQuoted(request.method.toUpper()) + QLatin1Char(' ') +
                 shellQuoted(fullURL(request, host, scheme)));

    for (const HeaderPair& pair : curlHeaders(request, host)) {
        if (isExcludedFromCommand(pair.first.toLower())) {
            continue;
        }
        lines.append(QStringLiteral("  -H ") + shellQuoted(pair.first + QStringLiteral(": ") + pair.second));
    }

    const QByteArray& body = request.body;
    if (!body.isEmpty()) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(body);
        // A NUL cannot travel in a shell argument; inlining it would silently cut the body short.
        if (decoder.hasError() || text.isEmpty() || text.contains(QChar(0))) {
            lines.append(
                QStringLiteral("  # Binary body (%1 bytes); use --data-binary @file").arg(body.size()));
        } else if (hasAtMostCharacters(text, maxInlineBodyCharacters)) {
            lines.append(QStringLiteral("  --data-raw ") + shellQuoted(text));
        } else {
            lines.append(
                QStringLiteral("  # Body too large for inline (%1 bytes); open Body tab and pipe, e.g.:")
                    .arg(body.size()));
            lines.append(QStringLiteral("  # curl ... --data-binary @- < body.json"));
        }
    }
    return lines.join(QStringLiteral(" \\\n"));
}
