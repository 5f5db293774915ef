#include "ApiClient/Execution/PlainTextEditor.h"

#include <QFontDatabase>
#include <QTextCursor>

namespace {

QChar straightened(QChar c) {
    switch (c.unicode()) {
    case 0x201C:
    case 0x201D:
        return QLatin1Char('"');
    case 0x2018:
    case 0x2019:
        return QLatin1Char('\'');
    default:
        return c;
    }
}

} // namespace

PlainTextEditor::PlainTextEditor(QWidget* parent) : QPlainTextEdit(parent) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    setFont(font);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setUndoRedoEnabled(true);
    textColor_ = palette().color(QPalette::Text);
    connect(this, &QPlainTextEdit::textChanged, this, &PlainTextEditor::handleContentsChange);
}

QString PlainTextEditor::straightenQuotes(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        c = straightened(c);
    }
    return out;
}

void PlainTextEditor::setText(const QString& text) {
    if (toPlainText() != text) {
        setPlainText(text);
    }
}

void PlainTextEditor::setTextColor(const QColor& color) {
    textColor_ = color;
    QPalette p = palette();
    p.setColor(QPalette::Text, color);
    setPalette(p);
}

void PlainTextEditor::handleContentsChange() {
    if (straightening_) {
        return;
    }
    const QString current = toPlainText();
    const QString result = straightenQuotes(current);
    if (result != current) {
        // One character for one: replacing in place keeps the caret, the selection and the undo history.
        straightening_ = true;
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        for (qsizetype i = 0; i < current.size(); ++i) {
            if (current[i] != result[i]) {
                cursor.setPosition(static_cast<int>(i));
                cursor.setPosition(static_cast<int>(i + 1), QTextCursor::KeepAnchor);
                cursor.insertText(QString(result[i]));
            }
        }
        cursor.endEditBlock();
        straightening_ = false;
    }
    emit textEdited(result);
}
