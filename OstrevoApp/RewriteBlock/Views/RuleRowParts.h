#pragma once

#include <QColor>
#include <QString>

#include <functional>

class QLabel;
class QMenu;
class QPoint;
class QToolButton;
class QWidget;

// Pieces both rule rows are made of.
namespace RuleRowParts {

// The plain "xmark.circle.fill" delete button, 15 points.
QToolButton* deleteButton(QWidget* parent);
void setDeleteOpacity(QToolButton* button, qreal opacity);
// The 12-point semibold name, cut at the end with the whole name as its tooltip when the row is narrow.
QLabel* nameLabel(const QString& name, QWidget* parent);
// The 11-point monospaced pattern, secondary colour, shortened in the middle.
QLabel* patternLabel(const QString& pattern, QWidget* parent);
// Draws the text column at the rule's strength: full when enabled, 0.55 when not.
void setColumnOpacity(QWidget* column, qreal opacity);
// "Edit Rule…", a divider, "Remove Rule" (destructive); the caller owns the menu.
QMenu* menu(QWidget* parent, const std::function<void()>& edit, const std::function<void()>& remove);

} // namespace RuleRowParts
