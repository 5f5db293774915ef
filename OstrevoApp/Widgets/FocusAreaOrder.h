#pragma once

#include <QList>

class QWidget;

// Tab and Shift+Tab across the areas of a window in an order of the window's choosing, whatever order their
// controls were made in (rows made later, a toolbar made first).
namespace FocusAreaOrder {

// The controls Tab stops at under root, area by area; within an area in the focus chain's order. A control
// belongs to the innermost area that holds it; controls of no area are left out.
QList<QWidget*> stops(QWidget* root, const QList<QWidget*>& areas);

// The stop after (or before) current, wrapping around; the first (or last) when current is none of them.
QWidget* step(const QList<QWidget*>& stops, const QWidget* current, bool forward);

} // namespace FocusAreaOrder
