#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

// Labels and fields of the rewrite rule editor, in the app's type scale.
namespace RewriteFormStyle {

// A field's name.
QLabel* fieldLabel(const QString& text, QWidget* parent);
// A help line.
QLabel* helpLabel(const QString& text, QWidget* parent);
// A field with a monospaced font at the scale's body size.
QLineEdit* monospacedField(const QString& placeholder, QWidget* parent);

} // namespace RewriteFormStyle
