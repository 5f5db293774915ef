#pragma once

#include "BodyPreview/JsonHighlightRanges.h"

#include <QString>
#include <QTextDocument>

#include <memory>
#include <vector>

class QFont;

// A JSON text made ready for the editor: its document (built on whichever thread prepared it), its colour
// runs in document positions, and how document positions map back to the text (CR LF is one block break;
// display breaks cut long lines into pieces).
struct JsonEditorText {
    std::unique_ptr<QTextDocument> doc;
    std::vector<JsonColorRange> runs;
    std::vector<qsizetype> crlfShown;  // index of '\r' of each CR LF pair
    std::vector<qsizetype> crlfDoc;    // the block break it became
    std::vector<qsizetype> breakShown; // index before which a display break was inserted
    std::vector<qsizetype> breakDoc;   // the inserted break itself
    QString pending;                   // document text not yet in the document, appended in slices

    // A position in the text to one in the document, and back.
    qsizetype toDoc(qsizetype shown) const;
    qsizetype toShown(qsizetype doc) const;
    // The text's line number of the block at that document position, or 0 for a piece after a display break.
    int lineNumberOfBlock(qsizetype blockPosition, int blockNumber) const;

    // Lines longer than pieceLength are cut when splitLongLines; with firstSlice, the document holds about
    // that many units and the rest waits in pending.
    static std::unique_ptr<JsonEditorText> make(const QString& text, const QFont& font, qsizetype pieceLength,
                                                bool splitLongLines, bool editable,
                                                qsizetype firstSlice = -1);
};
