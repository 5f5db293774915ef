#pragma once

#include <QString>

class QTextDocument;

// Keeps an editor's exact text in step with its document. The document folds CR LF into one line break and
// reads U+00A0 back as a space, so each edit is found as the range that changed between two document texts
// and spliced into the exact text: everything outside that range stays byte for byte.
class ExactTextSplice {
public:
    // Characters kept in front of and behind the edit, counted in the document's text.
    struct Range {
        qsizetype prefix = 0;
        qsizetype suffix = 0;
    };

    // The document's own text, with block separators as line feeds and U+00A0 kept.
    static QString documentText(const QTextDocument* document);
    static Range changedRange(const QString& before, const QString& after);
    // What `after` put in place of the changed range.
    static QString inserted(const QString& after, Range range);
    // `exact` (shown as `before`) with the changed range replaced by `replacement`.
    static QString apply(const QString& exact, const QString& before, Range range,
                         const QString& replacement);
};
