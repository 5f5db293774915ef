#include "BodyPreview/Views/JsonEditorText.h"

#include <QFont>
#include <QPlainTextDocumentLayout>

#include <algorithm>

namespace {

qsizetype countBelow(const std::vector<qsizetype>& sorted, qsizetype value) {
    return std::lower_bound(sorted.begin(), sorted.end(), value) - sorted.begin();
}

qsizetype countAtOrBelow(const std::vector<qsizetype>& sorted, qsizetype value) {
    return std::upper_bound(sorted.begin(), sorted.end(), value) - sorted.begin();
}

} // namespace

qsizetype JsonEditorText::toDoc(qsizetype s) const {
    if (crlfShown.empty() && breakShown.empty()) {
        return s;
    }
    return s - countBelow(crlfShown, s) + countAtOrBelow(breakShown, s);
}

qsizetype JsonEditorText::toShown(qsizetype d) const {
    if (crlfDoc.empty() && breakDoc.empty()) {
        return d;
    }
    return d + countBelow(crlfDoc, d) - countBelow(breakDoc, d);
}

int JsonEditorText::lineNumberOfBlock(qsizetype blockPosition, int blockNumber) const {
    // A display piece starts right after an inserted break.
    if (blockPosition > 0 && std::binary_search(breakDoc.begin(), breakDoc.end(), blockPosition - 1)) {
        return 0;
    }
    return blockNumber + 1 - int(countBelow(breakDoc, blockPosition));
}

std::unique_ptr<JsonEditorText> JsonEditorText::make(const QString& text, const QFont& font,
                                                     qsizetype pieceLength, bool splitLongLines,
                                                     bool editable, qsizetype firstSlice) {
    auto p = std::make_unique<JsonEditorText>();
    const qsizetype n = text.size();
    const QChar* s = text.constData();
    bool needsMapping = text.contains(QLatin1Char('\r'));
    if (!needsMapping && splitLongLines) {
        qsizetype line = 0;
        for (qsizetype i = 0; i < n && !needsMapping; ++i) {
            line = (s[i] == QLatin1Char('\n')) ? 0 : line + 1;
            needsMapping = line > pieceLength;
        }
    }
    QString docText;
    if (!needsMapping) {
        docText = text;
    } else {
        docText.reserve(n + n / pieceLength + 1);
        qsizetype line = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = s[i];
            if (c == QLatin1Char('\r') && i + 1 < n && s[i + 1] == QLatin1Char('\n')) {
                p->crlfShown.push_back(i);
                p->crlfDoc.push_back(docText.size());
                docText.append(QLatin1Char('\n'));
                ++i;
                line = 0;
                continue;
            }
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                docText.append(c);
                line = 0;
                continue;
            }
            if (splitLongLines && line >= pieceLength && !c.isLowSurrogate()) {
                p->breakShown.push_back(i);
                p->breakDoc.push_back(docText.size());
                docText.append(QLatin1Char('\n'));
                line = 0;
            }
            docText.append(c);
            ++line;
        }
    }
    p->runs = jsonColorRuns(text);
    if (needsMapping) {
        for (JsonColorRange& run : p->runs) {
            const qsizetype start = p->toDoc(run.start);
            const qsizetype end = p->toDoc(run.start + run.length);
            run.start = start;
            run.length = std::max<qsizetype>(end - start, 0);
        }
    }
    p->doc = std::make_unique<QTextDocument>();
    p->doc->setDocumentLayout(new QPlainTextDocumentLayout(p->doc.get()));
    p->doc->setDefaultFont(font);
    p->doc->setUndoRedoEnabled(false);
    if (firstSlice >= 0 && docText.size() > firstSlice) {
        // Cut at a line break so each later slice starts with one.
        qsizetype cut = docText.indexOf(QLatin1Char('\n'), firstSlice);
        if (cut > 0) {
            p->pending = docText.mid(cut);
            docText.truncate(cut);
        }
    }
    p->doc->setPlainText(docText);
    p->doc->setUndoRedoEnabled(editable);
    return p;
}
