#pragma once

#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QWidget;

// Labels and fields of the rewrite rule editor, styled alike.
namespace RewriteFormStyle {

// A 12-point semibold label in the secondary colour.
QLabel* fieldLabel(const QString& text, QWidget* parent);
// A caption-sized help line in the tertiary colour.
QLabel* helpLabel(const QString& text, QWidget* parent);
// A rounded-border field with a monospaced font of the given size.
QLineEdit* monospacedField(qreal points, const QString& placeholder, QWidget* parent);
QFrame* divider(QWidget* parent);

} // namespace RewriteFormStyle
