#include "Inspector/Views/EditableHeaderField.h"

#include "Inspector/InspectorHelpers.h"
#include "Widgets/MonospaceFont.h"

EditableHeaderField::EditableHeaderField(const QString& value, QWidget* parent) : QLineEdit(value, parent) {
    setObjectName(QStringLiteral("headerValueField"));
    setPlaceholderText(QStringLiteral("Value"));
    QFont font = monospaceFont();
    font.setPointSize(12);
    setFont(font);
    connect(this, &QLineEdit::textEdited, this, &EditableHeaderField::onEdited);
}

QString EditableHeaderField::invalidHint() {
    return QStringLiteral("Header values cannot contain line breaks or NUL characters.");
}

void EditableHeaderField::showValue(const QString& value) {
    if (!hasFocus() && value != text()) {
        setText(value);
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
