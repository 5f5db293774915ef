#include "Inspector/Views/EditableHeaderField.h"

#include "Inspector/InspectorHelpers.h"
#include "Widgets/MonospaceFont.h"

#include <QKeyEvent>
#include <QMouseEvent>

EditableHeaderField::EditableHeaderField(const QString& value, QWidget* parent) : QLineEdit(value, parent) {
    setObjectName(QStringLiteral("headerValueField"));
    setPlaceholderText(QStringLiteral("Value"));
    QFont font = monospaceFont();
    font.setPointSize(12);
    setFont(font);
    // A value wider than the field shows its start, as it reads, not its tail.
    showStart();
    connect(this, &QLineEdit::textEdited, this, &EditableHeaderField::onEdited);
}

void EditableHeaderField::showStart() {
    setCursorPosition(0);
    cursorAtStartForShow_ = true;
}

void EditableHeaderField::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    const bool edits = (!typed.isEmpty() && typed.front().isPrint()) || event->key() == Qt::Key_Backspace ||
                       event->matches(QKeySequence::Paste);
    if (cursorAtStartForShow_ && edits && !hasSelectedText()) {
        end(false);
    }
    cursorAtStartForShow_ = false;
    QLineEdit::keyPressEvent(event);
}

void EditableHeaderField::mousePressEvent(QMouseEvent* event) {
    cursorAtStartForShow_ = false;
    QLineEdit::mousePressEvent(event);
}

QString EditableHeaderField::invalidHint() {
    return QStringLiteral("Header values cannot contain line breaks or NUL characters.");
}

void EditableHeaderField::showValue(const QString& value) {
    if (!hasFocus() && value != text()) {
        setText(value);
        showStart();
        setValid(isValidHeaderValue(value));
    }
}

void EditableHeaderField::onEdited(const QString& text) {
    setValid(isValidHeaderValue(text));
    if (valid_) {
        emit validValueEdited(text);
    }
}

void EditableHeaderField::setValid(bool valid) {
    valid_ = valid;
    setProperty("invalid", !valid);
    setToolTip(valid ? QString() : invalidHint());
    setStyleSheet(valid ? QString() : QStringLiteral("QLineEdit { border: 1px solid #ff3b30; padding: 0 5px; }"));
}
