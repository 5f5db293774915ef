#include "Widgets/ExactTextSplice.h"

#include <QTextDocument>

#include <algorithm>

namespace {

// Offset in `exact` of document position `position`: CR LF stands for one line break there.
qsizetype exactOffset(const QString& exact, qsizetype position) {
    qsizetype offset = 0;
    for (qsizetype shown = 0; shown < position && offset < exact.size(); ++shown) {
        if (exact[offset] == QLatin1Char('\r') && offset + 1 < exact.size() &&
            exact[offset + 1] == QLatin1Char('\n')) {
            offset += 2;
        } else {
            offset += 1;
        }
    }
    return offset;
}

} // namespace

QString ExactTextSplice::documentText(const QTextDocument* document) {
    QString raw = document->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw;
}

ExactTextSplice::Range ExactTextSplice::changedRange(const QString& before, const QString& after) {
    Range range;
    const qsizetype limit = std::min(after.size(), before.size());
    while (range.prefix < limit && after[range.prefix] == before[range.prefix]) {
        ++range.prefix;
    }
    while (range.suffix < limit - range.prefix &&
           after[after.size() - 1 - range.suffix] == before[before.size() - 1 - range.suffix]) {
        ++range.suffix;
    }
    return range;
}

QString ExactTextSplice::inserted(const QString& after, Range range) {
    return after.mid(range.prefix, after.size() - range.prefix - range.suffix);
}

QString ExactTextSplice::apply(const QString& exact, const QString& before, Range range,
                               const QString& replacement) {
    const qsizetype from = exactOffset(exact, range.prefix);
    const qsizetype to = exactOffset(exact, before.size() - range.suffix);
    return exact.left(from) + replacement + exact.mid(to);
}
