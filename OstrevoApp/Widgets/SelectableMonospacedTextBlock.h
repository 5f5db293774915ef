#pragma once

#include <QString>

class QPlainTextEdit;
class QWidget;

// Read-only, selectable monospaced text (13 pt, 16 px padding) over the full width, in the secondary or the
// primary text colour. A text view, not a label: it may hold 500,000 characters.
QPlainTextEdit* selectableMonospacedTextBlock(const QString& text, QWidget* parent = nullptr);
QPlainTextEdit* selectableMonospacedPrimaryTextBlock(const QString& text, QWidget* parent = nullptr);
