#include "Widgets/PlainTextEditor.h"

#include <QFontDatabase>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// The document's own text, with block separators as line feeds and U+00A0 kept.
QString documentText(const QTextDocument* document) {
    QString raw = document->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw;
}

// Offset in `exact` of document position `position`: CR LF and a lone CR each stand for one line break.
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

PlainTextEditor::PlainTextEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setUndoRedoEnabled(true);
    setFrameShape(QFrame::NoFrame);
    connect(document(), &QTextDocument::contentsChanged, this, &PlainTextEditor::onContentsChanged);
}

void PlainTextEditor::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    applyingOwnChange_ = true;
    text_ = text;
    setPlainText(text);
    shownText_ = documentText(document());
    applyingOwnChange_ = false;
}

void PlainTextEditor::setTextColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Text, color);
    setPalette(p);
}

QString PlainTextEditor::straightenedQuotes(QString text) {
    for (QChar& c : text) {
        switch (c.unicode()) {
        // Only the four curly quotes; low quotation marks, guillemets and primes stay as typed.
        case 0x2018:
        case 0x2019:
            c = QLatin1Char('\'');
            break;
        case 0x201C:
        case 0x201D:
            c = QLatin1Char('"');
            break;
        default:
            break;
        }
    }
    return text;
}

void PlainTextEditor::onContentsChanged() {
    if (applyingOwnChange_) {
        return;
    }
    const QString now = documentText(document());
    if (now == shownText_) {
        return;
    }
    // The edited range: what differs between the old and the new document text.
    qsizetype prefix = 0;
    const qsizetype limit = std::min(now.size(), shownText_.size());
    while (prefix < limit && now[prefix] == shownText_[prefix]) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < limit - prefix &&
           now[now.size() - 1 - suffix] == shownText_[shownText_.size() - 1 - suffix]) {
        ++suffix;
    }
    const QString inserted = now.mid(prefix, now.size() - prefix - suffix);
    const QString straightened = straightenedQuotes(inserted);
    const qsizetype from = exactOffset(text_, prefix);
    const qsizetype to = exactOffset(text_, shownText_.size() - suffix);
    text_ = text_.left(from) + straightened + text_.mid(to);
    if (straightened != inserted) {
        // Show the straight quotes too, keeping the cursor where it is.
        applyingOwnChange_ = true;
        QTextCursor cursor(document());
        cursor.setPosition(int(prefix));
        cursor.setPosition(int(prefix + inserted.size()), QTextCursor::KeepAnchor);
        const int position = textCursor().position();
        const int anchor = textCursor().anchor();
        cursor.insertText(straightened);
        QTextCursor restored = textCursor();
        restored.setPosition(anchor);
        restored.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(restored);
        applyingOwnChange_ = false;
    }
    shownText_ = documentText(document());
    emit textEdited(text_);
}
