#pragma once

#include <QColor>
#include <QPalette>

// The one-point lines between the traffic list's panes: the rail's divider, the rule under the status bar and
// the line through the grip over the inspector.
QColor paneSeparatorColor(const QPalette& palette);
