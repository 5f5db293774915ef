#pragma once

class QWidget;

// A part of the window under a sheet or an overlay: disabled, so it takes no focus, Tab or shortcut, yet
// drawn in its enabled colours. The fading is the cover's own dimming; whatever the part builds or refreshes
// while covered reads its usual colours, and keeps them after the cover goes.
namespace CoveredWidget {

void cover(QWidget* widget);
void uncover(QWidget* widget);

} // namespace CoveredWidget
