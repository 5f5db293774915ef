#include "Widgets/PlainTextEditor.h"

#include "Widgets/ExactTextSplice.h"
#include "Widgets/MonospaceFont.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

PlainTextEditor::PlainTextEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setFont(monospaceFont());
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
    shownText_ = ExactTextSplice::documentText(document());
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
    const QString now = ExactTextSplice::documentText(document());
    if (now == shownText_) {
        return;
    }
    const auto range = ExactTextSplice::changedRange(shownText_, now);
    const QString inserted = ExactTextSplice::inserted(now, range);
    const QString straightened = straightenedQuotes(inserted);
    text_ = ExactTextSplice::apply(text_, shownText_, range, straightened);
    if (straightened != inserted) {
        // Show the straight quotes too, keeping the cursor where it is.
        applyingOwnChange_ = true;
        QTextCursor cursor(document());
        cursor.setPosition(int(range.prefix));
        cursor.setPosition(int(range.prefix + inserted.size()), QTextCursor::KeepAnchor);
        const int position = textCursor().position();
        const int anchor = textCursor().anchor();
        cursor.insertText(straightened);
        QTextCursor restored = textCursor();
        restored.setPosition(anchor);
        restored.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(restored);
        applyingOwnChange_ = false;
    }
    shownText_ = ExactTextSplice::documentText(document());
    emit textEdited(text_);
}
