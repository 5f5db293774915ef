#include "Scripts/Views/ScriptCodeEditor.h"

#include "Widgets/ExactTextSplice.h"
#include "Widgets/MonospaceFont.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>

ScriptCodeEditor::ScriptCodeEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("scriptCodeEditor"));
    QFont mono = monospaceFont();
    mono.setPointSizeF(12);
    mono.setWeight(QFont::Normal);
    setFont(mono);
    setUndoRedoEnabled(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(false);
    connect(document(), &QTextDocument::contentsChanged, this, &ScriptCodeEditor::onContentsChanged);
}

void ScriptCodeEditor::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    const QTextCursor before = textCursor();
    const int anchor = before.anchor();
    const int position = before.position();
    applyingOwnChange_ = true;
    text_ = text;
    setPlainText(text);
    shownText_ = ExactTextSplice::documentText(document());
    // The old selection may reach past the end of the new text.
    const int end = int(shownText_.size());
    QTextCursor restored(document());
    restored.setPosition(std::min(anchor, end));
    restored.setPosition(std::min(position, end), QTextCursor::KeepAnchor);
    setTextCursor(restored);
    applyingOwnChange_ = false;
}

void ScriptCodeEditor::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Tab && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier |
                                                               Qt::ShiftModifier | Qt::MetaModifier))) {
        textCursor().insertText(QStringLiteral("    "));
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & ~Qt::KeypadModifier)) {
        textCursor().insertText(QStringLiteral("\n"));
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ScriptCodeEditor::insertFromMimeData(const QMimeData* source) {
    // Plain text only, whatever the clipboard offers.
    if (source && source->hasText()) {
        textCursor().insertText(source->text());
    }
}

void ScriptCodeEditor::onContentsChanged() {
    if (applyingOwnChange_) {
        return;
    }
    const QString now = ExactTextSplice::documentText(document());
    if (now == shownText_) {
        return;
    }
    // Splice the edited range into the exact text; everything around it stays as it was given.
    const auto range = ExactTextSplice::changedRange(shownText_, now);
    text_ = ExactTextSplice::apply(text_, shownText_, range, ExactTextSplice::inserted(now, range));
    shownText_ = now;
    emit textEdited(text_);
}
