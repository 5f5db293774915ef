#include "BodyPreview/BodyTextLimits.h"

#include "Platform/NumberText.h"

#include <QTextBoundaryFinder>

#include <cstring>

namespace BodyTextLimits {

namespace {

// Walks grapheme boundaries of a prefix of `window` units; returns (clusters seen, end of the last whole
// cluster counted), stopping after `stopAfter` clusters.
std::pair<qsizetype, qsizetype> walkClusters(const QString& text, qsizetype window, qsizetype stopAfter) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), window);
    qsizetype count = 0;
    qsizetype last = 0;
    while (count < stopAfter) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) {
            break;
        }
        ++count;
        last = next;
    }
    return {count, last};
}

// The end of the first `n` clusters, or -1 when the text has no more than n. Grows a prefix window so a
// huge text is never scanned whole for a small n; a cluster cut by the window is never counted.
qsizetype endOfClusters(const QString& text, qsizetype n) {
    const qsizetype size = text.size();
    if (size <= n) {
        return -1;
    }
    qsizetype window = std::min(size, n * 2 + 16);
    while (true) {
        const qsizetype count = walkClusters(text, window, n + 1).first;
        if (window == size) {
            return count > n ? walkClusters(text, window, n).second : -1;
        }
        if (count > n) {
            // The (n+1)th boundary lies inside the window, so the nth cluster was whole.
            return walkClusters(text, window, n).second;
        }
        window = std::min(size, window * 4);
    }
}

} // namespace

qsizetype graphemeCountUpTo(const QString& text, qsizetype cap) {
    if (cap <= 0) {
        return 0;
    }
    if (text.size() <= cap) {
        return walkClusters(text, text.size(), cap).first;
    }
    if (endOfClusters(text, cap - 1) >= 0) {
        return cap;
    }
    // Fewer clusters than units: long clusters, so the whole text is short of the cap anyway.
    return walkClusters(text, text.size(), cap).first;
}

qint64 utf8Length(const QString& text) {
    qint64 bytes = 0;
    const QChar* s = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Four ASCII units at a time: most bodies are mostly ASCII.
        while (i + 4 <= n) {
            quint64 four;
            std::memcpy(&four, s + i, sizeof four);
            if (four & 0xFF80FF80FF80FF80ull) {
                break;
            }
            bytes += 4;
            i += 4;
        }
        if (i >= n) {
            break;
        }
        const char16_t u = s[i].unicode();
        if (u < 0x80) {
            bytes += 1;
        } else if (u < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(s[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3; // lone surrogates are written as U+FFFD
        }
    }
    return bytes;
}

QString replaceControlCharacters(const QString& text) {
    QString out = text;
    QChar* s = out.data();
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i].unicode();
        if ((u < 0x20 && u != 0x09 && u != 0x0a && u != 0x0d) || u == 0x7f) {
            s[i] = QChar(0xfffd);
        }
    }
    return out;
}

QString cutForDisplay(const QString& text) {
    const qsizetype end = endOfClusters(text, cutCharacterLimit);
    if (end < 0) {
        return text;
    }
    // More than the limit: endOfClusters gave the end of the first 500,000.
    return text.left(end) + QStringLiteral("\n\n\u2026 (truncated)");
}

QString cutForLabel(const QString& text) {
    const qsizetype end = endOfClusters(text, labelCharacterLimit);
    if (end < 0) {
        return text;
    }
    return text.left(end) + QChar(0x2026);
}

QString tooLargeSubtitle(const QString& text) {
    return tooLargeSubtitle(utf8Length(text), 0);
}

QString tooLargeSubtitle(qint64 textBytes, qint64 receivedBytes) {
    if (receivedBytes <= 0 || receivedBytes == textBytes) {
        return QStringLiteral("~%1 KB \u00b7 too large to render inline")
            .arg(Platform::countText(textBytes / 1024));
    }
    return QStringLiteral("~%1 KB as text, %2 received \u00b7 too large to render inline")
        .arg(Platform::countText(textBytes / 1024), byteCountText(receivedBytes));
}

QString byteCountText(qint64 bytes) {
    return Platform::byteSizeText(bytes);
}

} // namespace BodyTextLimits
