#pragma once

#include <QString>

class QToolButton;
class QWidget;

// The editor lists' buttons: the red row delete and the accent "Add …" link.
namespace RuleListButtons {

QToolButton* removeRowButton(QWidget* parent);
QToolButton* addButton(const QString& text, QWidget* parent);

} // namespace RuleListButtons
