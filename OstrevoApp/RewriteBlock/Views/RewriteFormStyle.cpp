#include "RewriteBlock/Views/RewriteFormStyle.h"

#include "Widgets/MonospaceFont.h"
#include "Widgets/TypeScale.h"

#include <QLabel>
#include <QLineEdit>

namespace RewriteFormStyle {

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    return TypeScale::label(TypeScale::Role::label, text, parent);
}

QLabel* helpLabel(const QString& text, QWidget* parent) {
    return TypeScale::label(TypeScale::Role::caption, text, parent);
}

QLineEdit* monospacedField(const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setFont(TypeScale::font(TypeScale::Role::body, monospaceFont()));
    field->setPlaceholderText(placeholder);
    return field;
}

} // namespace RewriteFormStyle
